/*
 * Stands in for the views, window, platform, timers, process exit and updater, so shell logic can
 * run without the real ones. What the shell asks for lands in plain public fields: a FakeWebView
 * writes to a ViewRecord it shares with FakeViewFactory, while the other fakes hold their own
 * lists. A test steers the answers by setting fields beforehand, such as fail_next_content,
 * can_back or start_error. Nothing is delivered by itself: posted events stay in FakeProxy, and
 * timers wait for fire_all().
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "blocker/blocker.h"
#include "platform/platform.h"
#include "shell/fake_clock.h"
#include "shell/services.h"
#include "shell/user_event.h"
#include "shell/view_factory.h"
#include "shell/web_view.h"
#include "shell/window.h"

// Recording fakes of everything the shell drives. Each records what it was asked to do,
// so a test can replay a scenario and read the pushed messages and view operations.
namespace velko::testing {

// What happened to one view, kept after the shell drops the view itself.
struct ViewRecord {
  std::string name;  // "chrome", "hud", "tab0", ...
  std::string html;  // the page a chrome or HUD view was made with
  // For a content view the first entry is the address it was created with; later entries come from
  // load().
  std::vector<std::string> loads;
  std::vector<std::string> scripts;
  std::vector<std::string> own_scripts;     // run out of the page's reach
  // Empty until set_init_scripts is called, so "never replaced" differs from "replaced with empty
  // scripts".
  std::optional<InitScripts> init_scripts;  // as last replaced after creation
  int reloads = 0;
  int devtools_opened = 0;
  int focus_moves = 0;
  // Starts as the bounds given at creation; set_bounds then overwrites it, so only the latest
  // value is known.
  std::optional<Rect> bounds;
  bool visible = false;
  bool closed = false;
  std::vector<Rgba> backgrounds;
  // These two are set by the test and only read by the view; go_back() and go_forward() leave them
  // unchanged.
  bool can_back = false;
  bool can_forward = false;
  // While set, run_script and run_own_script return an error and record nothing, so a failed push
  // is also missing from pushes().
  bool fail_scripts = false;
  struct Find {
    std::string text;
    bool backwards = false;
    bool operator==(const Find&) const = default;
  };
  std::vector<Find> finds;    // every find asked of the view, in order
  std::vector<double> zooms;  // every zoom factor set, in order
  struct DialogReply {
    uint64_t id = 0;
    bool accepted = false;
    std::string text;
    bool operator==(const DialogReply&) const = default;
  };
  std::vector<DialogReply> dialog_replies;  // answers handed to held page dialogs, in order
  std::vector<EditCommand> edits;
  std::vector<std::string> downloads;
  struct PdfSave {
    std::string path;
    uint64_t id = 0;
  };
  std::vector<PdfSave> pdf_saves;
  struct PermissionAnswer {
    std::string origin;
    PermissionFeature feature = PermissionFeature::Notifications;
    // Kept exactly as passed, so an answer with no value stays distinct from a refusal.
    std::optional<bool> allow;
    bool operator==(const PermissionAnswer&) const = default;
  };
  std::vector<PermissionAnswer> permission_answers;  // every answer given to the engine, in order

  // The pushed messages ("window.velko && window.velko.recv(<json>);"), parsed.
  std::vector<json::Value> pushes() const;
  std::vector<std::string> push_types() const;
  // Scripts that are not pushes.
  std::vector<std::string> plain_scripts() const;
  // Forgets past activity so that a test can look at one step alone. State such as bounds,
  // visible, closed, init_scripts and the steering flags is kept. So are backgrounds,
  // dialog_replies and permission_answers, which still hold entries from before the call.
  void clear() {
    loads.clear();
    scripts.clear();
    own_scripts.clear();
    finds.clear();
    zooms.clear();
    edits.clear();
    downloads.clear();
    pdf_saves.clear();
    reloads = devtools_opened = focus_moves = 0;
  }
};

// Shared log of stacking moves across all views, in order: "raise chrome", "lower tab0".
using StackLog = std::vector<std::string>;

// Shares ownership of its record and of the stacking log with the factory, so neither depends on
// how long the shell keeps the view. Stacking moves go to the common log because their order
// matters between views, not within one.
class FakeWebView final : public WebView {
 public:
  FakeWebView(std::shared_ptr<ViewRecord> rec, std::shared_ptr<StackLog> stack)
      : rec_(std::move(rec)), stack_(std::move(stack)) {}
  Status load(const std::string& url) override {
    rec_->loads.push_back(url);
    return {};
  }
  Status run_script(const std::string& script) override {
    if (rec_->fail_scripts) return Error("script hiba");
    rec_->scripts.push_back(script);
    return {};
  }
  Status run_own_script(const std::string& script) override {
    if (rec_->fail_scripts) return Error("script hiba");
    rec_->own_scripts.push_back(script);
    return {};
  }
  Status set_init_scripts(const InitScripts& scripts) override {
    rec_->init_scripts = scripts;
    return {};
  }
  Status reload() override {
    ++rec_->reloads;
    return {};
  }
  Status go_back() override { return {}; }
  Status go_forward() override { return {}; }
  bool can_go_back() const override { return rec_->can_back; }
  bool can_go_forward() const override { return rec_->can_forward; }
  Status open_devtools() override {
    ++rec_->devtools_opened;
    return {};
  }
  void find(const std::string& text, bool backwards) override { rec_->finds.push_back({text, backwards}); }
  void set_zoom(double factor) override { rec_->zooms.push_back(factor); }
  void answer_dialog(uint64_t id, bool accepted, const std::string& text) override {
    rec_->dialog_replies.push_back({id, accepted, text});
  }
  void edit(EditCommand command) override { rec_->edits.push_back(command); }
  void download(const std::string& url) override { rec_->downloads.push_back(url); }
  void save_pdf(const std::filesystem::path& path, uint64_t id) override {
    rec_->pdf_saves.push_back({path.string(), id});
  }
  void answer_permission(const std::string& origin, PermissionFeature feature, std::optional<bool> allow) override {
    rec_->permission_answers.push_back({origin, feature, allow});
  }
  void set_bounds(const Rect& b) override { rec_->bounds = b; }
  void set_visible(bool v) override { rec_->visible = v; }
  void raise() override { stack_->push_back("raise " + rec_->name); }
  void lower() override { stack_->push_back("lower " + rec_->name); }
  Status focus() override {
    ++rec_->focus_moves;
    return {};
  }
  Status set_background_color(const Rgba& c) override {
    rec_->backgrounds.push_back(c);
    return {};
  }
  // Only sets the flag; calls made after it are still recorded.
  void close() override { rec_->closed = true; }

 private:
  std::shared_ptr<ViewRecord> rec_;
  std::shared_ptr<StackLog> stack_;
};

// A test reaches a view's record through this factory, by latest_for() for tabs or through the
// chrome and hud pointers.
class FakeViewFactory final : public ViewFactory {
 public:
  Result<std::unique_ptr<WebView>> create_content_view(const ContentViewConfig& config) override;
  Result<std::unique_ptr<WebView>> create_chrome_view(const ChromeViewConfig& config) override;
  Result<std::unique_ptr<WebView>> create_hud_view(const HudViewConfig& config) override;
  void set_downloads_directory(const std::filesystem::path& folder) override {
    downloads_directories.push_back(folder.string());
  }

  // Includes attempts that failed, so after a failure its indexes no longer line up with
  // content_records.
  std::vector<ContentViewConfig> content_configs;
  // Every folder the shell named for downloads, in order.
  std::vector<std::string> downloads_directories;
  // Every content view ever made, in creation order; the newest for a tab is last.
  std::vector<std::shared_ptr<ViewRecord>> content_records;
  // Null until a chrome view is created. A second creation puts a new record here, and a pointer
  // copied earlier goes on describing the old view.
  std::shared_ptr<ViewRecord> chrome;
  std::shared_ptr<ViewRecord> hud;
  std::shared_ptr<StackLog> stack = std::make_shared<StackLog>();
  // Counts down: with 2, the next two content views fail and the third succeeds. The two flags
  // below stay in force until the test resets them.
  int fail_next_content = 0;
  bool fail_chrome = false;
  bool fail_hud = false;

  // Returns null when no view was successfully created for the tab.
  std::shared_ptr<ViewRecord> latest_for(TabId id) const;
  int created_for(TabId id) const;
};

// State changes and the operation log are kept side by side: maximize() sets maximized and also
// adds to ops. Neither maximizing nor full screen alters size, so a test that needs another layout
// sets size itself.
class FakeWindow final : public Window {
 public:
  Size inner_size() const override { return size; }
  double scale_factor() const override { return scale; }
  bool is_maximized() const override { return maximized; }
  void minimize() override { ops.push_back("minimize"); }
  void maximize() override {
    maximized = true;
    ops.push_back("maximize");
  }
  void restore() override {
    maximized = false;
    ops.push_back("restore");
  }
  void set_fullscreen(bool on) override {
    fullscreen = on;
    ops.push_back(on ? "fullscreen on" : "fullscreen off");
  }
  void hide() override { ops.push_back("hide"); }
  void bring_to_front() override { ops.push_back("front"); }
  void start_drag() override { ops.push_back("drag"); }
  bool prefers_dark_theme() const override { return dark; }
  void copy_to_clipboard(const std::string& text) override { clipboard.push_back(text); }

  Size size{1280, 800};
  double scale = 1.0;
  bool maximized = false;
  bool fullscreen = false;
  bool dark = false;
  std::vector<std::string> ops;
  // Kept apart from ops, so copying text does not disturb a comparison of the whole operation
  // list.
  std::vector<std::string> clipboard;  // every text copied, in order
};

class FakeProxy final : public EventProxy {
 public:
  // With alive false the event is dropped and the caller is told so. Otherwise it waits in posted
  // until a test takes it out.
  bool post(UserEvent e) override {
    if (!alive) return false;
    posted.push_back(std::move(e));
    return true;
  }
  bool alive = true;
  std::vector<UserEvent> posted;
};

class FakePlatform final : public Platform {
 public:
  std::filesystem::path downloads_dir;  // empty: the system names none
  Result<ProfileDirs> profile_dirs() const override { return dirs; }
  std::filesystem::path default_downloads_dir() const override { return downloads_dir; }
  std::optional<BrowserProfileRoot> browser_profile_root(const std::string& source) const override {
    // A source the test did not put into profile_roots is reported as absent, not as an error.
    auto it = profile_roots.find(source);
    if (it == profile_roots.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint64_t> resident_memory_bytes() const override { return memory; }
  PowerStatus power_status() const override { return power; }
  void release_free_memory() override { ++memory_releases; }
  Status reveal_file(const std::filesystem::path& path) override {
    revealed.push_back(path.string());
    return {};
  }
  std::filesystem::path own_executable() const override { return exe; }
  // Reports success without starting anything; the argument list is the only trace.
  Status start_detached(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return {};
  }

  ProfileDirs dirs;
  std::map<std::string, BrowserProfileRoot> profile_roots;
  // Without a value by default, which the shell sees as a reading that could not be had.
  std::optional<uint64_t> memory;
  int memory_releases = 0;
  PowerStatus power;
  // A fixed path, so argument lists built from it are the same on every machine.
  std::filesystem::path exe = "/opt/velko/velko";
  std::vector<std::string> revealed;
  std::vector<std::vector<std::string>> started;
};

class FakeTimers final : public port::Timers {
 public:
  struct Pending {
    // Recorded for the test to check; fire_all() does not wait for it.
    std::chrono::milliseconds delay;
    std::string thread_name;
    std::function<void()> fn;
  };
  void run_after(std::chrono::milliseconds delay, std::string name, std::function<void()> fn) override {
    pending.push_back({delay, std::move(name), std::move(fn)});
  }
  // Lets every started timer run out.
  void fire_all() {
    // Taken out before the callbacks run, because a callback may call run_after and grow pending
    // during the loop. A timer started that way waits for the next fire_all(). The clear() is
    // there because a moved-from vector has no guaranteed contents.
    auto now = std::move(pending);
    pending.clear();
    for (auto& p : now) p.fn();
  }
  std::vector<Pending> pending;
};

class FakeLifecycle final : public port::Lifecycle {
 public:
  // Returns to its caller, so code after the exit request still runs in a test, and a repeated
  // request shows as a second entry.
  void exit_process(int code) override { exits.push_back(code); }
  std::vector<int> exits;
};

class FakeUpdater final : public port::Updater {
 public:
  struct Download {
    std::string url, version, cache_dir;
    bool operator==(const Download&) const = default;
  };
  Status start_download(const std::string& url, const std::string& version, const std::filesystem::path& cache_dir,
                        std::shared_ptr<EventProxy>) override {
    // A refused start is not listed in downloads, whereas launch_installer records its call first,
    // so a failed launch does appear in launches.
    if (start_error) return Error(*start_error);
    downloads.push_back({url, version, cache_dir.string()});
    return {};
  }
  Status launch_installer(const std::filesystem::path& installer) override {
    launches.push_back(installer.string());
    if (launch_error) return Error(*launch_error);
    return {};
  }
  bool installs_updates() const override { return installs; }
  std::vector<Download> downloads;
  std::vector<std::string> launches;
  std::optional<std::string> start_error;
  std::optional<std::string> launch_error;
  bool installs = true;
};

}  // namespace velko::testing
