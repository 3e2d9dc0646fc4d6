#include "qt/web_view.h"

#include <QAuthenticator>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <optional>

#include "base/log.h"
#include "qt/favicon_image.h"
#include "qt/file_chooser.h"
#include "qt/host_rules.h"
#include "qt/main_window.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

std::string str(const QString& s) { return s.toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// Our own scripts in content views run in this world: the page's scripts can neither
// see what they define nor reach the web channel, which lives there too.
constexpr quint32 kOwnWorld = QWebEngineScript::ApplicationWorld;

const QString kInitName = QStringLiteral("velko-init");
const QString kPageInitName = QStringLiteral("velko-page-init");

std::optional<PermissionFeature> permission_feature(QWebEnginePage::Feature f) {
  switch (f) {
    case QWebEnginePage::Notifications: return PermissionFeature::Notifications;
    case QWebEnginePage::Geolocation: return PermissionFeature::Geolocation;
    case QWebEnginePage::MediaAudioCapture: return PermissionFeature::Microphone;
    case QWebEnginePage::MediaVideoCapture: return PermissionFeature::Camera;
    case QWebEnginePage::MediaAudioVideoCapture: return PermissionFeature::CameraAndMicrophone;
    case QWebEnginePage::DesktopVideoCapture: return PermissionFeature::Screen;
    case QWebEnginePage::DesktopAudioVideoCapture: return PermissionFeature::ScreenWithAudio;
    case QWebEnginePage::MouseLock: return PermissionFeature::PointerLock;
  }
  return std::nullopt;
}

QWebEnginePage::Feature engine_feature(PermissionFeature f) {
  switch (f) {
    case PermissionFeature::Notifications: return QWebEnginePage::Notifications;
    case PermissionFeature::Geolocation: return QWebEnginePage::Geolocation;
    case PermissionFeature::Microphone: return QWebEnginePage::MediaAudioCapture;
    case PermissionFeature::Camera: return QWebEnginePage::MediaVideoCapture;
    case PermissionFeature::CameraAndMicrophone: return QWebEnginePage::MediaAudioVideoCapture;
    case PermissionFeature::Screen: return QWebEnginePage::DesktopVideoCapture;
    case PermissionFeature::ScreenWithAudio: return QWebEnginePage::DesktopAudioVideoCapture;
    case PermissionFeature::PointerLock: return QWebEnginePage::MouseLock;
  }
  return QWebEnginePage::Notifications;
}

QWebEngineScript document_script(const QString& name, const std::string& source, quint32 world) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(qstr(source));
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(world);
  s.setRunsOnSubFrames(false);
  return s;
}

void replace_script(QWebEngineScriptCollection& scripts, const QString& name, const std::string& source,
                    quint32 world) {
  for (const QWebEngineScript& old : scripts.find(name)) scripts.remove(old);
  if (!source.empty()) scripts.insert(document_script(name, source, world));
}

}  // namespace

// The object the bridge script reaches through the web channel. Which document sent a
// message is the view's committed main-frame address, whatever travels with it.
class IpcHost final : public QObject {
  Q_OBJECT
 public:
  IpcHost(QWebEnginePage* page, std::function<void(const PostedMessage&)> deliver)
      : QObject(page), page_(page), deliver_(std::move(deliver)) {}

  // From the scripts of the bridge's own world.
  Q_INVOKABLE void postMessage(const QString& message) { deliver(message, false, false); }
  // Passed on from an internal page's own scripts by the bridge's relay.
  Q_INVOKABLE void postPageMessage(const QString& message, bool as_json) { deliver(message, as_json, true); }

 private:
  void deliver(const QString& message, bool as_json, bool from_page) {
    if (!deliver_) return;
    deliver_(PostedMessage{str(message), as_json, from_page, str(page_->url().toString(QUrl::FullyEncoded))});
  }

  QWebEnginePage* page_;
  std::function<void(const PostedMessage&)> deliver_;
};

class Page final : public QWebEnginePage {
 public:
  // A navigation's target is not reported when it starts: the address box follows the
  // engine's committed address (urlChanged), so a page cannot show a target it has not
  // reached yet. The browser's own loads show their target at once through the shell.
  Page(QWebEngineProfile* profile, ViewKind kind, NavigationGate gate, NavigationAccepted accepted, QObject* parent)
      : QWebEnginePage(profile, parent), kind_(kind), gate_(std::move(gate)), accepted_(std::move(accepted)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
    if (gate_) {
      std::string target = str(url.toString(QUrl::FullyEncoded));
      std::string current = str(this->url().toString(QUrl::FullyEncoded));
      // A page given as HTML has no address of its own yet: its first load is the shell's.
      bool first = !held_;
      held_ = true;
      NavigationKind how = navigation_kind(type);
      // The engine reports our own alias-to-scheme redirect as a redirect; it belongs to
      // the navigation that asked for the alias and counts as that one.
      if (how == NavigationKind::Redirect && main_frame && alias_to_ && *alias_to_ == target) how = alias_how_;
      alias_to_.reset();
      if (!(first && kind_ != ViewKind::Content) && !gate_(target, how, main_frame, current)) {
        kLog.debug("Navigáció elutasítva", {{"url", target}});
        return false;
      }
      if (accepted_) accepted_(target, main_frame, current);
      if (main_frame) {
        main_target = url.adjusted(QUrl::RemoveFragment);
        QByteArray pq = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (auto to = alias_target(str(url.host()), std::string_view(pq.constData(), size_t(pq.size())))) {
          alias_to_ = *to;
          alias_how_ = how;
        }
      }
      return true;
    }
    if (kind_ != ViewKind::Content) {
      // The chrome and HUD views show only the page they were given: whatever their
      // document tries to open elsewhere is refused.
      if (!held_) {
        held_ = true;
        return true;
      }
      if (main_frame) {
        kLog.debug("Felület nézet navigációja elutasítva", {{"url", str(url.toString())}});
        return false;
      }
      return true;
    }
    return true;
  }

 private:
  static NavigationKind navigation_kind(NavigationType type) {
    switch (type) {
      case NavigationTypeLinkClicked: return NavigationKind::Link;
      case NavigationTypeTyped: return NavigationKind::Typed;
      case NavigationTypeFormSubmitted: return NavigationKind::Form;
      case NavigationTypeBackForward: return NavigationKind::BackForward;
      case NavigationTypeReload: return NavigationKind::Reload;
      case NavigationTypeRedirect: return NavigationKind::Redirect;
      default: return NavigationKind::Other;
    }
  }

  ViewKind kind_;
  NavigationGate gate_;
  NavigationAccepted accepted_;
  std::optional<std::string> alias_to_;  // where the alias navigation just allowed is redirected
  NavigationKind alias_how_ = NavigationKind::Other;
  bool held_ = false;

  // ---- page dialogs: answered at once, shown as the tab's notice (page_dialogs.h) ----
 public:
  DialogReporter* dialogs = nullptr;  // null for the chrome and HUD views
  LeaveQuestion* leave = nullptr;     // null for the chrome and HUD views
  // The address the main frame's latest navigation (or redirect) is loading: a refused
  // certificate for it is the page's own, anything else a subframe's or subresource's.
  QUrl main_target;

 protected:
  void javaScriptAlert(const QUrl& origin, const QString& msg) override {
    if (dialogs) dialogs->report(PageDialogKind::Alert, origin.toString(), msg);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
    if (msg == leave_page_question_text()) return leave ? leave->ask() : true;
    if (dialogs) dialogs->report(PageDialogKind::Confirm, origin.toString(), msg);
    return false;
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString&, QString*) override {
    if (dialogs) dialogs->report(PageDialogKind::Prompt, origin.toString(), msg);
    return false;
  }

  // ---- file inputs: answered at once, chosen in a dialog that blocks nothing (file_chooser.h) ----
 public:
  FileChooser* chooser = nullptr;  // null for the chrome and HUD views

 protected:
  QStringList chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList& accepted) override {
    if (!chooser) return {};
    if (mode == FileSelectOpen || mode == FileSelectOpenMultiple) {
      chooser->open(mode == FileSelectOpenMultiple, accepted);
    } else {
      kLog.debug("Mappa feltöltése nem támogatott");
    }
    return {};
  }
};

std::string ipc_bridge_script(bool relay_internal_pages) {
  // The engine may hand the channel's transport to a new renderer a moment after the
  // first document was created, so messages wait in a queue until it is there. Which
  // document sent a message is decided by the host, never by what travels here.
  static const std::string head = R"JS((function () {
  if (window.ipc) return;
  var send = null, queue = [], seq = 0, waiting = false;
  function transport() {
    if (!send) {
      var t = window.qt && window.qt.webChannelTransport;
      if (t && typeof t.send === 'function') send = t.send.bind(t);
    }
    return send;
  }
  function flush() {
    var s = transport();
    if (!s) return false;
    while (queue.length) s(queue.shift());
    return true;
  }
  function wait(tries) {
    if (flush() || tries > 500) { waiting = false; return; }
    setTimeout(function () { wait(tries + 1); }, 10);
  }
  function call(method, args) {
    seq += 1;
    queue.push(JSON.stringify({ type: 6, object: 'ipcHost', method: method, args: args, id: seq }));
    if (!flush() && !waiting) { waiting = true; wait(0); }
  }
  var ipc = Object.freeze({
    postMessage: function (text) { call('postMessage', [String(text)]); }
  });
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false });
  transport();
)JS";
  // Only an internal page's own scripts are given a way in: the relay listens in velko:
  // documents alone, and only to messages the document posted to itself.
  static const std::string relay = R"JS(
  try {
    if (String(location.protocol) === 'velko:') {
      window.addEventListener('message', function (e) {
        var d = e.data;
        if (e.source !== window || !d || d.velkoIpc !== 1 || typeof d.text !== 'string') return;
        e.stopImmediatePropagation();
        call('postPageMessage', [d.text, d.json === true]);
      }, true);
    }
  } catch (e) { /* no relay: the page cannot post */ }
)JS";
  static const std::string tail = "})();\n";
  return head + (relay_internal_pages ? relay : std::string()) + tail;
}

const std::string& page_ipc_script() {
  // Captured before the page's scripts run, so the page cannot reroute its messages. A
  // value other than a string travels as its JSON text and is understood as such.
  static const std::string script = R"JS((function () {
  try {
    if (String(location.protocol) !== 'velko:' || window.ipc) return;
  } catch (e) { return; }
  var post = window.postMessage.bind(window), stringify = JSON.stringify;
  var ipc = Object.freeze({
    postMessage: function (m) {
      var json = typeof m !== 'string';
      var text = json ? stringify(m) : m;
      if (typeof text !== 'string') return;
      post({ velkoIpc: 1, text: text, json: json }, '*');
    }
  });
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false });
})();
)JS";
  return script;
}

WebView::WebView(MainWindow* window, QWebEngineProfile* profile, ViewConfig config, ViewEvents events)
    : QObject(window), window_(window), config_(std::move(config)), events_(std::move(events)) {
  auto report_url = [this](const std::string& url) {
    last_reported_url_ = url;
    if (events_.url_changed) events_.url_changed(url);
  };
  // The page is the view's lasting part; the widget that shows it may come and go
  // (ensure_widget, drop_widget).
  page_ = new Page(profile, config_.kind, config_.gate, config_.navigation_accepted, this);
  page_->setBackgroundColor(config_.background);
  if (config_.request_interceptor) {
    config_.request_interceptor->setParent(page_);
    page_->setUrlRequestInterceptor(config_.request_interceptor);
  }
  page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, config_.kind == ViewKind::Content);

  // A content view's bridge lives in our own world, out of its pages' reach; the chrome
  // and HUD pages are ours and have only the main world.
  const bool content = config_.kind == ViewKind::Content;
  const quint32 bridge_world = content ? kOwnWorld : quint32(QWebEngineScript::MainWorld);
  channel_ = new QWebChannel(page_);
  channel_->registerObject(QStringLiteral("ipcHost"), new IpcHost(page_, events_.message));
  page_->setWebChannel(channel_, bridge_world);

  page_->scripts().insert(document_script(QStringLiteral("velko-ipc"), ipc_bridge_script(content), bridge_world));
  if (content) {
    page_->scripts().insert(
        document_script(QStringLiteral("velko-page-ipc"), page_ipc_script(), QWebEngineScript::MainWorld));
  }
  set_init_scripts(config_.init_script, config_.page_init_script);

  connect(page_, &QWebEnginePage::loadStarted, this, [this] {
    if (events_.loading_changed) events_.loading_changed(true);
  });
  connect(page_, &QWebEnginePage::loadFinished, this, [this, report_url](bool) {
    // A navigation that turned into a download (or was stopped) commits nothing: the view
    // still shows the page it had, and the address the shell was told must follow it back.
    if (config_.kind == ViewKind::Content) {
      std::string now = url();
      if (!now.empty() && now != last_reported_url_) report_url(now);
    }
    if (events_.loading_changed) events_.loading_changed(false);
  });
  connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& t) {
    if (events_.title_changed) events_.title_changed(str(t));
  });
  if (config_.kind == ViewKind::Content) {
    // Redirects (the alias among them) and same-document changes commit an address no
    // navigation start announced.
    connect(page_, &QWebEnginePage::urlChanged, this, [this, report_url](const QUrl& u) {
      std::string url = str(u.toString(QUrl::FullyEncoded));
      if (url != last_reported_url_ && !u.isEmpty()) report_url(url);
    });
    connect(page_, &QWebEnginePage::recentlyAudibleChanged, this, [this](bool on) {
      if (on == audible_) return;  // the engine repeats itself
      audible_ = on;
      if (events_.audio_changed) events_.audio_changed(on);
    });
    connect(page_, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest req) {
      req.accept();
      if (events_.fullscreen_changed) events_.fullscreen_changed(req.toggleOn());
    });
  }
  if (config_.kind == ViewKind::Content) {
    // The engine fetched the icon from the page's own site; it reaches the shell as a
    // small PNG. A cleared icon (the start of the next navigation) says nothing.
    connect(page_, &QWebEnginePage::iconChanged, this, [this](const QIcon& icon) {
      if (!events_.icon_changed || icon.isNull()) return;
      std::string png = favicon_png(icon);
      if (!png.empty()) events_.icon_changed(url(), std::move(png));
    });
  }
  // No popup is ever opened: not calling openIn() denies the request.
  connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& req) {
    if (config_.kind == ViewKind::Content && events_.new_window)
      events_.new_window(str(req.requestedUrl().toString(QUrl::FullyEncoded)), req.isUserInitiated());
  });
  if (config_.kind == ViewKind::Content) {
    setup_dialogs();
    setup_security();
    // Every request goes to the shell, which asks the person or answers from what the
    // site was given before; one the engine does not name is refused here.
    auto report = [this](const QUrl& origin, QWebEnginePage::Feature f, bool withdrawn) {
      auto feature = permission_feature(f);
      if (!feature) {
        if (!withdrawn) page_->setFeaturePermission(origin, f, QWebEnginePage::PermissionDeniedByUser);
        return;
      }
      if (events_.permission) events_.permission(str(origin.toString(QUrl::FullyEncoded)), *feature, withdrawn);
    };
    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
            [report](const QUrl& origin, QWebEnginePage::Feature f) { report(origin, f, false); });
    connect(page_, &QWebEnginePage::featurePermissionRequestCanceled, this,
            [report](const QUrl& origin, QWebEnginePage::Feature f) { report(origin, f, true); });
  }
  connect(page_, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString& path, bool ok) {
    auto it = pdf_pending_.find(path);
    if (it == pdf_pending_.end()) return;
    auto done = std::move(it->second);
    pdf_pending_.erase(it);
    if (done) done(ok);
  });
  if (config_.kind == ViewKind::Content) {
    drop_timer_ = new QTimer(this);
    drop_timer_->setSingleShot(true);
    drop_timer_->setInterval(kDropHiddenWidgetAfter);
    connect(drop_timer_, &QTimer::timeout, this, &WebView::drop_widget);
  } else {
    ensure_widget();
  }
}

void WebView::ensure_widget() {
  if (view_) return;
  view_ = new QWebEngineView(window_);
  view_->setPage(page_);
  // The shell draws the menu (on the HUD); the engine's own is never shown.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint&) { report_context_menu(); });
  if (bounds_) window_->place(view_, bounds_->x(), bounds_->y(), bounds_->width(), bounds_->height());
  view_->hide();
}

void WebView::drop_widget() {
  if (!view_ || view_->isVisible()) return;
  QWebEngineView* gone = view_;
  view_ = nullptr;
  gone->setPage(nullptr);  // the page is ours (not the widget's child) and stays
  delete gone;
}

void WebView::setup_dialogs() {
  dialogs_ = std::make_unique<DialogReporter>(
      [this](const PageDialogAsk& ask) {
        if (events_.dialog) events_.dialog(ask);
      },
      20, 1000);
  page_->dialogs = dialogs_.get();
  held_ = std::make_unique<DialogHold>(config_.tab, page_, dialogs_.get());
  leave_ = new LeaveQuestion(page_, dialogs_.get(), kOwnWorld);
  page_->leave = leave_;
  page_->scripts().insert(document_script(QStringLiteral("velko-leave"), LeaveQuestion::own_script(), kOwnWorld));
  connect(page_, &QWebEnginePage::loadStarted, leave_, &LeaveQuestion::started);
  connect(page_, &QWebEnginePage::renderProcessTerminated, leave_, &LeaveQuestion::started);
  page_->chooser = new FileChooser(page_, window_);
  page_->scripts().insert(document_script(QStringLiteral("velko-files"), FileChooser::own_script(), kOwnWorld));
  connect(page_, &QWebEnginePage::loadStarted, page_->chooser, &FileChooser::dismiss);
  page_->scripts().insert(
      document_script(QStringLiteral("velko-dialogs"), held_->page_script(), QWebEngineScript::MainWorld));
  hang_ = new HangWatch(
      page_,
      [this](bool on) {
        if (events_.unresponsive) events_.unresponsive(on);
      },
      1000, 15000);
  connect(page_, &QWebEnginePage::loadStarted, hang_, &HangWatch::reset);
  connect(page_, &QWebEnginePage::loadFinished, hang_, &HangWatch::arm);
  connect(page_, &QWebEnginePage::renderProcessTerminated, hang_, &HangWatch::reset);
}

void WebView::setup_security() {
  connect(page_, &QWebEnginePage::certificateError, this,
          [this](const QWebEngineCertificateError& error) { on_certificate_error(error); });
  connect(page_, &QWebEnginePage::authenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* auth) { answer_sign_in(url, auth, false, QString()); });
  connect(
      page_, &QWebEnginePage::proxyAuthenticationRequired, this,
      [this](const QUrl& url, QAuthenticator* auth, const QString& host) { answer_sign_in(url, auth, true, host); });
}

void WebView::on_certificate_error(const QWebEngineCertificateError& reported) {
  QWebEngineCertificateError error = reported;  // shares the engine's pending decision
  const bool main_frame =
      page_->main_target.isValid() && error.url().adjusted(QUrl::RemoveFragment) == page_->main_target;
  if (!main_frame || !events_.certificate_error) {
    error.rejectCertificate();
    return;
  }
  CertificateProblem problem{str(error.url().toString(QUrl::FullyEncoded)), int(error.type()), error.isOverridable()};
  if (events_.certificate_error(problem)) {
    error.acceptCertificate();
    return;
  }
  // The load waits, so that the warning page takes its place instead of the engine's
  // error page: the tab's history then goes back to where the person came from.
  error.defer();
  if (pending_certificate_) pending_certificate_->rejectCertificate();
  pending_certificate_ = std::make_unique<QWebEngineCertificateError>(error);
}

void WebView::answer_sign_in(const QUrl& url, QAuthenticator* auth, bool proxy, const QString& proxy_host) {
  std::optional<SignInFill> fill;
  if (events_.sign_in) {
    fill = events_.sign_in(
        SignInQuestion{str(url.toString(QUrl::FullyEncoded)), str(auth->realm()), proxy, str(proxy_host)});
  }
  if (!fill) {
    // A null authenticator cancels the request: the engine never waits for the person.
    *auth = QAuthenticator();
    return;
  }
  auth->setUser(qstr(fill->user));
  auth->setPassword(qstr(fill->password));
}

WebView::~WebView() {
  pending_certificate_.reset();  // refused while the engine's page still exists
  held_.reset();                 // answers what it holds while the page is still there
  // A save the engine will never finish now ends as failed, so the download row and the
  // reserved file do not wait for it.
  auto pending = std::move(pdf_pending_);
  for (auto& [path, done] : pending)
    if (done) done(false);
  delete devtools_;
  delete view_;
  delete page_;  // ends the renderer; the channel and host go with it
}

void WebView::load_url(const std::string& url) {
  // Internal pages in their alias form are loaded from the scheme directly, sparing the
  // round through the interceptor's redirect.
  QUrl u(qstr(url));
  QByteArray pq = u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
  if (auto to = alias_target(str(u.host()), std::string_view(pq.constData(), size_t(pq.size())))) u = QUrl(qstr(*to));
  // A load waiting on a refused certificate is replaced by this one, then let go.
  std::unique_ptr<QWebEngineCertificateError> waiting = std::move(pending_certificate_);
  remember_command([page = QPointer<QWebEnginePage>(page_), u] {
    if (page) page->load(u);
  });
  page_->load(u);
  if (waiting) waiting->rejectCertificate();
}

void WebView::set_html(const std::string& html, const std::string& base_url) {
  page_->setHtml(qstr(html), QUrl(qstr(base_url)));
}

void WebView::answer_dialog(uint64_t id, bool accepted, const std::string& text) {
  if (leave_ && leave_->answer(id, accepted)) return;
  if (held_) held_->answer(id, accepted, qstr(text));
}

void WebView::eval(const std::string& script) { page_->runJavaScript(qstr(script), QWebEngineScript::MainWorld); }

void WebView::eval_own(const std::string& script) {
  page_->runJavaScript(qstr(script),
                       config_.kind == ViewKind::Content ? kOwnWorld : quint32(QWebEngineScript::MainWorld));
}

void WebView::set_init_scripts(const std::string& own, const std::string& page) {
  config_.init_script = own;
  config_.page_init_script = page;
  const bool content = config_.kind == ViewKind::Content;
  QWebEngineScriptCollection& scripts = page_->scripts();
  replace_script(scripts, kInitName, own, content ? kOwnWorld : quint32(QWebEngineScript::MainWorld));
  replace_script(scripts, kPageInitName, content ? page : std::string(), QWebEngineScript::MainWorld);
}
void WebView::remember_command(std::function<void()> navigate) {
  if (leave_) leave_->command(std::move(navigate));
}
void WebView::navigate_by(int action) {
  const auto a = QWebEnginePage::WebAction(action);
  remember_command([page = QPointer<QWebEnginePage>(page_), a] {
    if (page) page->triggerAction(a);
  });
  page_->triggerAction(a);
}
void WebView::reload() { navigate_by(QWebEnginePage::Reload); }
void WebView::back() { navigate_by(QWebEnginePage::Back); }
void WebView::forward() { navigate_by(QWebEnginePage::Forward); }
std::string WebView::url() const { return str(page_->url().toString(QUrl::FullyEncoded)); }
bool WebView::can_go_back() const { return page_->history()->canGoBack(); }
bool WebView::can_go_forward() const { return page_->history()->canGoForward(); }

bool WebView::open_devtools() {
  if (!config_.devtools) return false;
  if (!devtools_) {
    devtools_ = new QWebEngineView();
    devtools_->setWindowTitle(QStringLiteral("VELKO — DevTools"));
    devtools_->resize(1000, 700);
    page_->setDevToolsPage(devtools_->page());
  }
  devtools_->show();
  devtools_->raise();
  devtools_->activateWindow();
  return true;
}

void WebView::find(const std::string& text, bool backwards) {
  QWebEnginePage::FindFlags flags;
  if (backwards) flags |= QWebEnginePage::FindBackward;
  // The page may be gone by the time the engine answers; the callback holds only a guard.
  QPointer<WebView> self(this);
  page_->findText(qstr(text), flags, [self](const QWebEngineFindTextResult& r) {
    if (self && self->events_.find_result) self->events_.find_result(r.activeMatch(), r.numberOfMatches());
  });
}

void WebView::set_zoom(double factor) { page_->setZoomFactor(factor); }

void WebView::report_context_menu() {
  QWebEngineContextMenuRequest* r = view_ ? view_->lastContextMenuRequest() : nullptr;
  if (!r || !events_.context_menu) return;
  ContextData d;
  if (r->linkUrl().isValid()) d.link_url = str(r->linkUrl().toString(QUrl::FullyEncoded));
  if (r->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage && r->mediaUrl().isValid())
    d.image_url = str(r->mediaUrl().toString(QUrl::FullyEncoded));
  d.selection = str(r->selectedText());
  d.editable = r->isContentEditable();
  const auto flags = r->editFlags();
  d.can_cut = flags.testFlag(QWebEngineContextMenuRequest::CanCut);
  d.can_copy = flags.testFlag(QWebEngineContextMenuRequest::CanCopy);
  d.can_paste = flags.testFlag(QWebEngineContextMenuRequest::CanPaste);
  d.can_select_all = flags.testFlag(QWebEngineContextMenuRequest::CanSelectAll);
  d.x = r->position().x();
  d.y = r->position().y();
  events_.context_menu(d);
}

void WebView::edit(velko::EditCommand command) {
  switch (command) {
    case velko::EditCommand::Cut: page_->triggerAction(QWebEnginePage::Cut); break;
    case velko::EditCommand::Copy: page_->triggerAction(QWebEnginePage::Copy); break;
    case velko::EditCommand::Paste: page_->triggerAction(QWebEnginePage::Paste); break;
    case velko::EditCommand::SelectAll: page_->triggerAction(QWebEnginePage::SelectAll); break;
  }
}

void WebView::download(const std::string& url) { page_->download(QUrl(qstr(url))); }

void WebView::save_pdf(const std::string& path, std::function<void(bool)> done) {
  const QString file = qstr(path);
  pdf_pending_[file] = std::move(done);
  page_->printToPdf(file);
}

void WebView::answer_permission(const std::string& origin, PermissionFeature feature, std::optional<bool> allow) {
  const auto policy = !allow   ? QWebEnginePage::PermissionUnknown
                      : *allow ? QWebEnginePage::PermissionGrantedByUser
                               : QWebEnginePage::PermissionDeniedByUser;
  page_->setFeaturePermission(QUrl(qstr(origin)), engine_feature(feature), policy);
}

void WebView::set_bounds(int x, int y, int w, int h) {
  bounds_ = QRect(x, y, w, h);
  if (view_) window_->place(view_, x, y, w, h);
}

void WebView::set_visible(bool visible) {
  if (visible) {
    if (drop_timer_) drop_timer_->stop();
    ensure_widget();
    view_->setVisible(true);
    return;
  }
  if (!view_ || !view_->isVisible()) return;
  view_->setVisible(false);
  if (drop_timer_) drop_timer_->start();
}

void WebView::set_background(const QColor& color) { page_->setBackgroundColor(color); }
QWebEnginePage* WebView::page() const { return page_; }
bool WebView::visible() const { return view_ && view_->isVisible(); }
void WebView::raise() {
  if (view_) view_->raise();
}
void WebView::lower() {
  if (view_) view_->lower();
}
void WebView::focus() {
  if (view_) view_->setFocus(Qt::OtherFocusReason);
}

}  // namespace velko::qt

#include "web_view.moc"
