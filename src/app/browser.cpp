// Start-up from the blocker to the event loop, on the Qt host.
#include "app/browser.h"

#include <QApplication>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/fs.h"
#include "base/log.h"
#include "blocker/blocker.h"
#include "blocker/request_decision.h"
#include "qt/engine.h"
#include "qt/event_loop.h"
#include "qt/host_rules.h"
#include "qt/main_window.h"
#include "qt/profiles.h"
#include "qt/shell_host.h"
#include "shell/browser_args.h"
#include "shell/internal_pages.h"
#include "shell/shell.h"
#include "store/favicon_store.h"
#include "store/history_store.h"
#include "ui/images.h"
#include "ui/pages.h"
#include "ui/resources.h"
#include "update/launcher.h"
#include "update/thread_name.h"
#include "update/update_check.h"
#include "url/address.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko");

class ReleaseUpdater final : public port::Updater {
 public:
  ReleaseUpdater(std::optional<update::UpdateChannel> channel, Platform& platform)
      : channel_(std::move(channel)), platform_(platform) {}

  void start_download(const std::string& url, const std::filesystem::path& cache_dir,
                      std::shared_ptr<EventProxy> proxy) override {
    if (!channel_) {
      proxy->post(event::UpdateError{"Ez a kiadás nem frissíthető"});
      return;
    }
    auto config = update::download_config(*channel_);
    auto path = update::installer_path(cache_dir, config.package);
    update::start_installer_download(std::move(config), url, path, [proxy](update::DownloadEvent e) {
      std::visit(
          [&](auto&& ev) {
            using T = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<T, update::UpdateProgress>)
              proxy->post(event::UpdateProgress{ev.received, ev.total});
            else if constexpr (std::is_same_v<T, update::UpdateReady>)
              proxy->post(event::UpdateReady{ev.msi_path});
            else
              proxy->post(event::UpdateError{ev.message});
          },
          e);
    });
  }

  Status launch_installer(const std::filesystem::path& installer, const std::filesystem::path& executable) override {
    return update::launch_installer(platform_, installer, executable);
  }

 private:
  std::optional<update::UpdateChannel> channel_;
  Platform& platform_;
};

// The cookie switch the engine's filter reads, on its IO thread as well. Until the
// controller exists it answers with the start-up setting; then with the controller's flag.
struct CookieSource {
  std::atomic<bool> initial{true};
  std::shared_ptr<CookieFlag> keep;
  std::atomic<const CookieFlag*> flag{nullptr};
  bool blocked() const {
    const CookieFlag* f = flag.load(std::memory_order_acquire);
    return f ? f->get() : initial.load(std::memory_order_relaxed);
  }
  void bind(std::shared_ptr<CookieFlag> f) {
    keep = std::move(f);
    flag.store(keep.get(), std::memory_order_release);
  }
};

std::optional<blocker::RequestType> request_type_by_name(std::string_view name) {
  for (int i = 0; i <= int(blocker::RequestType::Other); ++i) {
    auto t = static_cast<blocker::RequestType>(i);
    if (blocker::request_type_name(t) == name) return t;
  }
  return std::nullopt;
}

qt::IconPixels icon_pixels(const ui::RgbaImage& img) { return {img.width, img.height, img.pixels}; }

// What start-up needs from the embedded images, made off the main thread.
struct ImageJobs {
  std::future<Result<ui::WindowIcons>> icons;
  std::future<std::string> chrome_html;
};

// One worker makes the window icons, then the chrome page with its logos, while the engine
// starts on the main thread; a single worker leaves the other core to the engine and the
// display server. The new-tab logo, the largest image, follows: at once when the first
// page is the new-tab page, else a few seconds later, when start-up is over, so that the
// first new tab does not wait for it.
ImageJobs start_image_jobs(Theme theme, bool first_page_is_new_tab, Platform& platform) {
  auto icons = std::make_shared<std::promise<Result<ui::WindowIcons>>>();
  auto chrome = std::make_shared<std::promise<std::string>>();
  ImageJobs jobs{icons->get_future(), chrome->get_future()};
  auto work = [icons, chrome, theme, first_page_is_new_tab, &platform](bool in_background) {
    icons->set_value(ui::window_icons());
    chrome->set_value(ui::assemble_chrome_page(theme));
    if (!in_background) return;
    if (!first_page_is_new_tab) std::this_thread::sleep_for(std::chrono::seconds(3));
    (void)ui::newtab_logo_data_uri();
    platform.release_free_memory();  // the decoded images were this thread's alone
  };
  try {
    std::thread([work] {
      update::name_current_thread("velko-images");
      work(true);
    }).detach();
  } catch (const std::system_error&) {
    work(false);  // no thread: the same work on this one
  }
  return jobs;
}

}  // namespace

Result<int> run_browser(StartupCore core, Platform& platform) {
  Settings& settings = core.settings;

  // 7. The blocker from the embedded list (the do-nothing blocker when it is unusable).
  std::shared_ptr<blocker::Blocker> blocker = blocker::load_embedded();
  blocker->set_enabled(settings.blocker_enabled);
  kLog.info("Tracker/reklám szűrő (hálózati + cosmetic); süti: kimenő Cookie fejléc + document.cookie zárolás",
            {{"enabled", settings.blocker_enabled}, {"cookies_strip", settings.block_all_cookies}});

  // 8. The profile store; without it the browser runs with no history, bookmarks or shortcuts.
  auto db_path = core.dirs.data / "history.sqlite";
  (void)fs::create_directories(db_path.parent_path());
  std::shared_ptr<HistoryStore> store;
  if (auto opened = HistoryStore::open(db_path)) {
    store = std::move(opened).value();
  } else {
    kLog.warn("history.sqlite megnyitása sikertelen — history kikapcsolva", {{"error", opened.error()}});
  }
  std::shared_ptr<FaviconStore> favicons = store ? open_favicon_store(core.dirs.data) : nullptr;

  // The window icons and the chrome page need the large logos decoded and scaled.
  ImageJobs images =
      start_image_jobs(settings.theme, url::is_new_tab_url(url::homepage_or_default(settings.homepage)), platform);

  // 9. The event loop. The engine reads its switches once, before the application object:
  // the hardware-acceleration setting therefore takes effect at the next start.
  qt::prepare_engine(browser_arguments(settings.hardware_acceleration_enabled));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  static int argc = 1;
  static char arg0[] = "velko";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
  QApplication::setQuitOnLastWindowClosed(false);
  auto deliver = std::make_shared<qt::QtEventProxy::Deliver>();
  auto proxy = std::make_shared<qt::QtEventProxy>(deliver);

  // 10. The window and its icons.
  auto* window = new qt::MainWindow();
  if (auto icons = images.icons.get(); !icons || !window->set_icons(icon_pixels(icons->small), icon_pixels(icons->big)))
    kLog.warn("VELKO ablakikon betöltése sikertelen — logo.png ellenőrzése");
  window->show();
  kLog.debug("Ablak kész", {{"elapsed_ms", elapsed_ms(core.started)}});

  // The content views' shared profile: interception, the internal scheme, cookies, downloads.
  auto cookies = std::make_shared<CookieSource>();
  cookies->initial.store(settings.block_all_cookies);
  auto downloads_dir = std::make_shared<std::string>(settings.downloads_directory);
  Shell* shell_ptr = nullptr;
  qt::ContentProfileConfig pc;
  pc.storage = core.dirs.webview;
  pc.cache = core.dirs.cache / "WebView2";
  pc.default_downloads = platform.default_downloads_dir();
  pc.user_agent = qt::engine_content_user_agent();
  pc.cookies_blocked = [cookies] { return cookies->blocked(); };
  pc.downloads_directory = [downloads_dir] { return *downloads_dir; };
  pc.should_block = [blocker](const std::string& url, const std::string& source, std::string_view type) {
    if (blocker::is_exempt_url(url) || !blocker->is_enabled()) return false;
    auto t = request_type_by_name(type).value_or(blocker::RequestType::Other);
    return blocker->check(url, source.empty() ? blocker::kPlaceholderSource : std::string_view(source), t).matched;
  };
  pc.serve_internal = [&shell_ptr, store, favicons](const std::string& url,
                                                    const std::optional<std::string>& initiator) {
    qt::InternalResponse out;
    if (!shell_ptr) return out;
    InternalPageSources src;
    src.newtab_template = ui::resource_or_empty("newtab.html");
    src.settings_template = ui::resource_or_empty("settings.html");
    src.history_template = ui::resource_or_empty("history.html");
    src.favicon_png = ui::internal_favicon_png();
    src.favicon_data_uri = ui::favicon_data_uri();
    src.logo_data_uri = ui::newtab_logo_data_uri();
    src.settings = shell_ptr->settings_snapshot.get();
    src.store = store.get();
    src.favicons = favicons.get();
    InternalResponse r = serve_internal_request(InternalRequest{url, initiator}, src);
    out.status = r.status;
    out.content_type = r.content_type;
    out.body = std::move(r.body);
    return out;
  };
  pc.on_download = [proxy](const qt::DownloadUpdate& u) {
    proxy->post(event::Download{u.id, u.filename, u.state, u.received, u.total, u.path});
  };
  auto* content_profile = new qt::ContentProfile(std::move(pc));
  qt::serve_internal_in_ui_profile([favicons](const std::string& url, const std::optional<std::string>& initiator) {
    InternalPageSources src;
    src.favicon_png = ui::internal_favicon_png();
    src.favicons = favicons.get();
    InternalResponse r = serve_ui_request(InternalRequest{url, initiator}, src);
    return qt::InternalResponse{r.status, std::move(r.content_type), std::move(r.body)};
  });

  // 11–16. The first tab and its view, the chrome view, the HUD, the controller, layout.
  static qt::QtWindow qt_window(window);
  static qt::QtViewFactory factory(window, content_profile, proxy, downloads_dir);
  static SteadyClock clock;
  static qt::QtTimers timers;
  static qt::QtLifecycle lifecycle;
  ShellParts parts;
  parts.proxy = proxy;
  parts.settings = settings;
  parts.dirs = core.dirs;
  parts.window = &qt_window;
  parts.factory = &factory;
  parts.platform = &platform;
  parts.clock = &clock;
  parts.timers = &timers;
  parts.lifecycle = &lifecycle;
  parts.blocker = blocker;
  parts.store = store;
  parts.favicons = favicons;
  auto channel = update::build_update_channel();
  parts.updater = std::make_shared<ReleaseUpdater>(channel, platform);
  parts.resources.chrome_html = images.chrome_html.get();
  parts.resources.hud_html = ui::assemble_hud_page();
  parts.resources.content_scripts = {ui::resource_or_empty("content_init.js"), ui::resource_or_empty("cosmetic.js"),
                                     ui::resource_or_empty("cookie_lock.js")};
  parts.resources.reader_script = ui::resource_or_empty("reader.js");
  auto created = Shell::create(std::move(parts));
  if (!created) return std::move(created).error();
  kLog.debug("Nézetek és vezérlő kész", {{"elapsed_ms", elapsed_ms(core.started)}});
  Shell* shell = created->release();  // owned by the loop for the life of the process
  shell_ptr = shell;
  cookies->bind(shell->cookie_flag);
  *deliver = [shell](UserEvent e) { shell->handle(std::move(e)); };
  window->on_resized = [shell] { shell->on_window_resized(); };
  window->on_close = [shell] { shell->on_close_requested(); };

  // 17. The tick and the release check, each with its own proxy.
  try {
    std::thread([p = std::shared_ptr<EventProxy>(proxy)] {
      update::name_current_thread("velko-tick");
      run_tick_loop(*p, std::chrono::seconds(30));
    }).detach();
  } catch (...) {
    // Without the thread there is no tick: the browser runs on.
  }
  const char* appimage = std::getenv("APPIMAGE");
  update::start_release_check(channel, appimage ? std::optional<std::string>(appimage) : std::nullopt,
                              [p = std::shared_ptr<EventProxy>(proxy)](const update::UpdateInfo& info) {
                                return p->post(event::UpdateAvailable{info.current, info.latest, info.msi_url});
                              });

  // 18–19.
  kLog.info("Init kész, event loop indul", {{"elapsed_ms", elapsed_ms(core.started)}});
  int code = qt::run_event_loop();
  qt::QtEventProxy::close_all();
  return code;
}

}  // namespace velko
