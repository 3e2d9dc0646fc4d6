#include "app/browser.h"

#include <QApplication>
#include <QColor>
#include <memory>
#include <string>

#include "base/log.h"
#include "qt/engine.h"
#include "qt/event_loop.h"
#include "qt/main_window.h"
#include "qt/profiles.h"
#include "qt/web_view.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko");

// The engine's switches are read once per process, before the application object.
std::string browser_arguments(bool hardware_acceleration) {
  std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (!hardware_acceleration) args += " --disable-gpu --disable-gpu-compositing";
  return args;
}

QColor content_background(Theme theme, bool window_dark) {
  bool dark = theme == Theme::Dark || (theme == Theme::System && window_dark);
  return dark ? QColor(14, 15, 16) : QColor(244, 245, 246);
}

}  // namespace

Result<int> run_browser(StartupCore core, Platform& platform) {
  Settings& settings = core.settings;

  // 9. The event loop: the application object, after the engine's switches are in place.
  qt::prepare_engine(browser_arguments(settings.hardware_acceleration_enabled));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  static int argc = 1;
  static char arg0[] = "velko";
  static char* argv[] = {arg0, nullptr};
  auto* app = new QApplication(argc, argv);  // lives until the process ends
  app->setQuitOnLastWindowClosed(false);

  // 10. The window.
  auto* window = new qt::MainWindow();
  window->on_close = [] { qt::quit_event_loop(0); };

  auto block_cookies = std::make_shared<std::atomic<bool>>(settings.block_all_cookies);
  qt::ContentProfileConfig pc;
  pc.storage = core.dirs.webview;
  pc.cache = core.dirs.cache / "WebView2";
  pc.default_downloads = platform.default_downloads_dir();
  pc.user_agent = qt::engine_content_user_agent();
  pc.cookies_blocked = [block_cookies] { return block_cookies->load(); };
  pc.downloads_directory = [&settings] { return settings.downloads_directory; };
  auto* content_profile = new qt::ContentProfile(std::move(pc));

  // 13. The first tab's content view.
  qt::ViewConfig vc;
  vc.kind = qt::ViewKind::Content;
  vc.background = content_background(settings.theme, window->dark_theme());
  vc.devtools = settings.devtools_enabled;
  auto* first = new qt::WebView(window, content_profile->profile(), vc, {});
  window->on_resized = [window, first] { first->set_bounds(0, 0, window->client_width(), window->client_height()); };
  first->set_bounds(0, 0, window->client_width(), window->client_height());
  first->set_visible(true);
  first->load_url(settings.homepage);

  window->show();
  kLog.info("Init kész, event loop indul", {{"elapsed_ms", elapsed_ms(core.started)}});
  // 19. The loop; the process ends with its exit code.
  return qt::run_event_loop();
}

}  // namespace velko
