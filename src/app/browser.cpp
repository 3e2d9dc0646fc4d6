// Start-up from the blocker to the event loop, on the Qt host.
#include "app/browser.h"

#include <QApplication>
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
#include "qt/engine.h"
#include "qt/event_loop.h"
#include "qt/host_rules.h"
#include "qt/instance_server.h"
#include "qt/main_window.h"
#include "qt/profiles.h"
#include "qt/shell_host.h"
#include "shell/browser_args.h"
#include "shell/element_hiding.h"
#include "shell/filter_lists.h"
#include "shell/internal_pages.h"
#include "shell/shell.h"
#include "shell/threads.h"
#include "shell/updater.h"
#include "store/favicon_store.h"
#include "store/history_store.h"
#include "store/shield_sites.h"
#include "ui/images.h"
#include "ui/pages.h"
#include "ui/resources.h"
#include "update/installation.h"
#include "update/launcher.h"
#include "update/thread_name.h"
#include "update/update_check.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko");

qt::IconPixels icon_pixels(const ui::RgbaImage& img) { return {img.width, img.height, img.pixels}; }

// A per-user install keeps the version an update replaced until the new one has run for a
// while: the event loop is up, the window shown, the profile open.
void retire_previous_install_later(const std::filesystem::path& dir) {
  try {
    std::thread([dir] {
      update::name_current_thread("velko-update-retire");
      std::this_thread::sleep_for(std::chrono::seconds(5));
      update::retire_previous_install(dir);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the old folder stays until the next start.
  }
}

}  // namespace

Result<int> run_browser(StartupCore core, Platform& platform, LaunchContext launch) {
  Settings& settings = core.settings;

  // 7. The blocker from the embedded list (the do-nothing blocker when it is unusable).
  std::shared_ptr<blocker::Blocker> blocker = blocker::load_embedded();
  blocker->set_enabled(settings.blocker_enabled);
  // The subscribed lists: their compiled engine from the cache, read while the event loop,
  // the window and the engine start (it is ready before the first tab asks for anything),
  // the fetching later on the keeper's own thread.
  std::shared_ptr<FilterLists> filter_lists;
  std::future<bool> compiled_lists;
  if (auto adblock = std::dynamic_pointer_cast<blocker::AdblockEngine>(blocker)) {
    FilterLists::Options fo;
    fo.paths = FilterListPaths{core.dirs.config, core.dirs.cache};
    filter_lists = std::make_shared<FilterLists>(std::move(fo), adblock);
    try {
      compiled_lists = std::async(std::launch::async, [lists = filter_lists] { return lists->load_compiled(); });
    } catch (const std::system_error&) {
      (void)filter_lists->load_compiled();  // no thread: read here
    }
  }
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
  std::shared_ptr<ShieldSiteStore> shield_sites = store ? open_shield_site_store(core.dirs.data) : nullptr;

  // 9. The event loop. The engine reads its switches once, before the application object:
  // the hardware-acceleration setting therefore takes effect at the next start.
  qt::prepare_engine(browser_arguments(settings.hardware_acceleration_enabled));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  static int argc = 1;
  static char arg0[] = "velko";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);                                  // lives until the process ends
  QGuiApplication::setDesktopFileName(QStringLiteral("velko"));  // the desktop entry, for the window's icon
  QApplication::setQuitOnLastWindowClosed(false);
  auto deliver = std::make_shared<qt::QtEventProxy::Deliver>();
  auto proxy = std::make_shared<qt::QtEventProxy>(deliver);

  // 10. The window and its icons.
  auto* window = new qt::MainWindow();
  // The artwork is embedded at the sizes shown, so the icons cost a small decode here.
  if (auto icons = ui::window_icons(); !icons || !window->set_icons(icon_pixels(icons->small), icon_pixels(icons->big)))
    kLog.warn("VELKO ablakikon betöltése sikertelen — logo.png ellenőrzése");
  kLog.debug("Ablak kész", {{"elapsed_ms", elapsed_ms(core.started)}});

  // The content views' shared profile: interception, the internal scheme, cookies, downloads.
  // The cookie flag is the controller's: the request handling reads what the settings set.
  auto cookies = std::make_shared<CookieFlag>(settings.block_all_cookies);
  Shell* shell_ptr = nullptr;
  qt::ContentProfileConfig pc;
  pc.storage = core.dirs.webview;
  pc.cache = core.dirs.cache / "WebView2";
  pc.default_downloads = platform.default_downloads_dir();
  pc.user_agent = qt::engine_content_user_agent();
  pc.blocker = blocker;
  pc.cookies = cookies;
  auto shield_exemptions = std::make_shared<ShieldExemptions>();
  pc.exemptions = shield_exemptions;
  pc.proxy = proxy;
  if (auto adblock = std::dynamic_pointer_cast<blocker::AdblockEngine>(blocker))
    pc.hiding = std::make_shared<ElementHiding>(adblock, shield_exemptions,
                                                std::string(ui::resource_or_empty("element_hiding.js")));
  pc.serve_internal = [&shell_ptr, store, favicons, default_downloads = pc.default_downloads.string()](
                          const std::string& url, const std::optional<std::string>& initiator) {
    qt::InternalResponse out;
    if (!shell_ptr) return out;
    InternalPageSources src;
    src.newtab_template = ui::internal_page_template("newtab.html");
    src.settings_template = ui::internal_page_template("settings.html");
    src.history_template = ui::internal_page_template("history.html");
    src.favicon_png = ui::internal_favicon_png();
    src.favicon_data_uri = ui::favicon_data_uri();
    src.logo_data_uri = ui::newtab_logo_data_uri();
    src.default_downloads_directory = default_downloads;
    src.settings = shell_ptr->settings_snapshot.get();
    src.store = store.get();
    src.favicons = favicons.get();
    src.shield_exemptions = shell_ptr->shield_exemptions.get();
    src.filter_lists = shell_ptr->filter_lists.get();
    src.certificate_error_template = ui::internal_page_template("certificate_error.html");
    src.certificate_stops = shell_ptr->certificate_stops.get();
    src.site_permissions = &shell_ptr->site_permissions;
    InternalResponse r = serve_internal_request(InternalRequest{url, initiator}, src);
    out.status = r.status;
    out.content_type = r.content_type;
    out.body = std::move(r.body);
    return out;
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
  // No view exists before this point, so no request has met the blocker yet.
  if (compiled_lists.valid()) (void)compiled_lists.get();
  static qt::QtViewFactory factory(window, content_profile, proxy);
  auto certificate_exceptions = std::make_shared<CertificateExceptions>();
  auto sign_in_answers = std::make_shared<SignInAnswers>();
  factory.set_security(certificate_exceptions, sign_in_answers);
  static SteadyClock clock;
  static ThreadTimers timers;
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
  parts.cookie_flag = cookies;
  parts.shield_exemptions = shield_exemptions;
  parts.shield_sites = shield_sites;
  parts.filter_lists = filter_lists;
  // The settings page follows the keeper's passes.
  if (filter_lists) filter_lists->set_on_change([proxy] { (void)proxy->post(event::FilterListsChanged{}); });
  parts.certificate_exceptions = certificate_exceptions;
  parts.sign_in_answers = sign_in_answers;
  const auto channel = update::build_update_channel();
  const auto installation = update::detect_installation(platform.own_executable(), update::running_appimage());
  parts.updater = make_release_updater(channel, platform, installation);
  parts.resources.chrome_html = ui::assemble_chrome_page(settings.theme);
  parts.resources.hud_html = ui::assemble_hud_page();
  parts.resources.content_scripts = {ui::resource_or_empty("content_init.js"), ui::resource_or_empty("cosmetic.js"),
                                     ui::resource_or_empty("cookie_lock.js")};
  parts.resources.reader_script = ui::resource_or_empty("reader.js");
  parts.open_at_start = std::move(launch.urls);
  auto created = Shell::create(std::move(parts));
  if (!created) return std::move(created).error();
  kLog.debug("Nézetek és vezérlő kész", {{"elapsed_ms", elapsed_ms(core.started)}});
  Shell* shell = created->release();  // owned by the loop for the life of the process
  shell_ptr = shell;
  *deliver = [shell](UserEvent e) { shell->handle(std::move(e)); };
  window->on_resized = [shell] { shell->on_window_resized(); };
  window->on_close = [shell] { shell->on_close_requested(); };
  // Shown once its views are in place: the first frame has them, instead of an empty window
  // in the toolkit's own colour that each view added afterwards has repainted and uploaded
  // again, on the thread the views' first pages wait for.
  window->show();
  if (launch.socket) {
    auto server = qt::InstanceServer::listen(
        *launch.socket, [shell](const std::vector<std::string>& urls) { shell->open_external(urls); }, qApp);
    if (!server) kLog.warn("Egypéldányos futás kikapcsolva", {{"error", server.error()}});
  }

  // 17. The tick and the release check, each with its own proxy. Without the tick thread
  // the browser runs on.
  (void)start_tick_thread(proxy);
  if (filter_lists) filter_lists->start();
  update::start_release_check(channel, installation, post_update_offer(proxy));
  if (installation.kind == update::InstallKind::UserArchive) retire_previous_install_later(installation.location);

  // 18–19.
  kLog.info("Init kész, event loop indul", {{"elapsed_ms", elapsed_ms(core.started)}});
  int code = qt::run_event_loop();
  qt::QtEventProxy::close_all();
  return code;
}

}  // namespace velko
