#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "qt/event_loop.h"
#include "qt/main_window.h"
#include "qt/profiles.h"
#include "qt/web_view.h"
#include "shell/certificate_errors.h"
#include "shell/services.h"
#include "shell/sign_in.h"
#include "shell/user_event.h"
#include "shell/view_factory.h"
#include "shell/web_view.h"
#include "shell/window.h"

// The controller's interfaces, realised on the Qt host.
namespace velko::qt {

// Posts events to the GUI thread, where `deliver` (the loop's handler) runs them one at a
// time. Safe from any thread; false once the loop has ended.
class QtEventProxy final : public EventProxy {
 public:
  using Deliver = std::function<void(UserEvent)>;
  explicit QtEventProxy(std::shared_ptr<Deliver> deliver) : deliver_(std::move(deliver)) {}
  bool post(UserEvent event) override;
  // After this, posts fail and queued events are dropped.
  static void close_all();

 private:
  std::shared_ptr<Deliver> deliver_;
  EventPoster poster_;
};

// Ends the process at once: everything the browser keeps is already on disk, and tearing
// the engine down in order would only delay the exit.
class QtLifecycle final : public port::Lifecycle {
 public:
  void exit_process(int code) override;
};

class QtWindow final : public Window {
 public:
  explicit QtWindow(MainWindow* window) : w_(window) {}
  Size inner_size() const override { return {w_->client_width(), w_->client_height()}; }
  double scale_factor() const override { return w_->scale_factor(); }
  bool is_maximized() const override { return w_->maximized(); }
  void minimize() override { w_->minimize(); }
  void maximize() override { w_->maximize(); }
  void restore() override { w_->restore(); }
  void set_fullscreen(bool on) override;
  void hide() override { w_->hide(); }
  void bring_to_front() override { w_->bring_to_front(); }
  void start_drag() override { w_->start_drag(); }
  bool prefers_dark_theme() const override { return w_->dark_theme(); }
  void copy_to_clipboard(const std::string& text) override;

 private:
  MainWindow* w_;
  bool was_maximized_ = false;
};

class QtWebViewAdapter final : public velko::WebView {
 public:
  // `proxy` carries what the view reports later on its own (the end of a PDF save).
  explicit QtWebViewAdapter(qt::WebView* view, std::shared_ptr<EventProxy> proxy = nullptr)
      : v_(view), proxy_(std::move(proxy)) {}
  ~QtWebViewAdapter() override { close(); }
  Status load(const std::string& url) override;
  Status run_script(const std::string& script) override;
  Status run_own_script(const std::string& script) override;
  Status set_init_scripts(const InitScripts& scripts) override;
  Status reload() override;
  Status go_back() override;
  Status go_forward() override;
  bool can_go_back() const override { return v_ && v_->can_go_back(); }
  bool can_go_forward() const override { return v_ && v_->can_go_forward(); }
  Status open_devtools() override;
  void find(const std::string& text, bool backwards) override;
  void set_zoom(double factor) override;
  void answer_dialog(uint64_t id, bool accepted, const std::string& text) override;
  void edit(EditCommand command) override;
  void download(const std::string& url) override;
  void save_pdf(const std::filesystem::path& path, uint64_t download_id) override;
  void answer_permission(const std::string& origin, PermissionFeature feature, std::optional<bool> allow) override;
  void set_bounds(const Rect& b) override;
  void set_visible(bool visible) override;
  void raise() override;
  void lower() override;
  Status focus() override;
  Status set_background_color(const Rgba& color) override;
  void close() override;

 private:
  qt::WebView* v_;
  std::shared_ptr<EventProxy> proxy_;
};

// Makes the three kinds of view: content views in the shared persistent profile, the
// chrome and HUD views in the off-the-record one. Each view's reports become events for
// the loop.
class QtViewFactory final : public ViewFactory {
 public:
  QtViewFactory(MainWindow* window, ContentProfile* content, std::shared_ptr<EventProxy> proxy)
      : window_(window), content_(content), proxy_(std::move(proxy)) {}

  Result<std::unique_ptr<velko::WebView>> create_content_view(const ContentViewConfig& config) override;
  Result<std::unique_ptr<velko::WebView>> create_chrome_view(const ChromeViewConfig& config) override;
  Result<std::unique_ptr<velko::WebView>> create_hud_view(const HudViewConfig& config) override;
  void set_downloads_directory(const std::filesystem::path& folder) override {
    content_->set_downloads_directory(folder);
  }
  // What content views consult while the engine waits: the certificate errors passed in
  // this run and the sign-in answers given. Before the first content view is made.
  void set_security(std::shared_ptr<const CertificateExceptions> exceptions, std::shared_ptr<SignInAnswers> answers) {
    certificate_exceptions_ = std::move(exceptions);
    sign_in_answers_ = std::move(answers);
  }

 private:
  MainWindow* window_;
  ContentProfile* content_;
  std::shared_ptr<EventProxy> proxy_;
  std::shared_ptr<const CertificateExceptions> certificate_exceptions_;
  std::shared_ptr<SignInAnswers> sign_in_answers_;
  // The first views start-up makes: the HUD's page waits for their pages.
  QPointer<WebView> chrome_;
  QPointer<WebView> first_content_;
};

}  // namespace velko::qt
