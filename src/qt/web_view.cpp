#include "qt/web_view.h"

#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <optional>

#include "base/log.h"
#include "qt/host_rules.h"
#include "qt/main_window.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

std::string str(const QString& s) { return s.toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

QWebEngineScript document_script(const QString& name, const std::string& source) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(qstr(source));
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(QWebEngineScript::MainWorld);
  s.setRunsOnSubFrames(false);
  return s;
}

}  // namespace

// The object pages reach through the web channel. The claimed URL a page sends along is
// ignored: a page can call the transport directly and claim anything.
class IpcHost final : public QObject {
  Q_OBJECT
 public:
  IpcHost(QWebEnginePage* page, std::function<void(const std::string&, const std::string&)> deliver)
      : QObject(page), page_(page), deliver_(std::move(deliver)) {}

  Q_INVOKABLE void postMessage(const QString& message, const QString& claimed_url) {
    Q_UNUSED(claimed_url);
    if (deliver_) deliver_(str(message), str(page_->url().toString(QUrl::FullyEncoded)));
  }

 private:
  QWebEnginePage* page_;
  std::function<void(const std::string&, const std::string&)> deliver_;
};

class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, ViewKind kind, NavigationGate gate,
       std::function<void(const std::string&)> on_navigate, QObject* parent)
      : QWebEnginePage(profile, parent), kind_(kind), gate_(std::move(gate)), on_navigate_(std::move(on_navigate)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
    if (gate_) {
      std::string target = str(url.toString(QUrl::FullyEncoded));
      // A page given as HTML has no address of its own yet: its first load is the shell's.
      bool first = !held_;
      held_ = true;
      NavigationKind how = navigation_kind(type);
      // The engine reports our own alias-to-scheme redirect as a redirect; it belongs to
      // the navigation that asked for the alias and counts as that one.
      if (how == NavigationKind::Redirect && main_frame && alias_to_ && *alias_to_ == target) how = alias_how_;
      alias_to_.reset();
      if (!(first && kind_ != ViewKind::Content) &&
          !gate_(target, how, main_frame, str(this->url().toString(QUrl::FullyEncoded)))) {
        kLog.debug("Navigáció elutasítva", {{"url", target}});
        return false;
      }
      if (main_frame) {
        QByteArray pq = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (auto to = alias_target(str(url.host()), std::string_view(pq.constData(), size_t(pq.size())))) {
          alias_to_ = *to;
          alias_how_ = how;
        }
      }
      if (kind_ == ViewKind::Content && main_frame && on_navigate_) on_navigate_(target);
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
    if (main_frame && on_navigate_) on_navigate_(str(url.toString(QUrl::FullyEncoded)));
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
  std::optional<std::string> alias_to_;  // where the alias navigation just allowed is redirected
  NavigationKind alias_how_ = NavigationKind::Other;
  std::function<void(const std::string&)> on_navigate_;
  bool held_ = false;

  // ---- page dialogs: answered at once, shown as the tab's notice (page_dialogs.h) ----
 public:
  DialogReporter* dialogs = nullptr;  // null for the chrome and HUD views

 protected:
  void javaScriptAlert(const QUrl& origin, const QString& msg) override {
    if (dialogs) dialogs->report(PageDialogKind::Alert, origin.toString(), msg);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
    if (msg == leave_page_question_text()) return true;
    if (dialogs) dialogs->report(PageDialogKind::Confirm, origin.toString(), msg);
    return false;
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString&, QString*) override {
    if (dialogs) dialogs->report(PageDialogKind::Prompt, origin.toString(), msg);
    return false;
  }
};

const std::string& ipc_bridge_script() {
  // The engine may hand the channel's transport to a new renderer a moment after the
  // first document was created, so messages wait in a queue until it is there. Which
  // document sent a message is decided by the host, never by what travels here.
  static const std::string script = R"JS((function () {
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
  var ipc = Object.freeze({
    postMessage: function (text) {
      seq += 1;
      queue.push(JSON.stringify({ type: 6, object: 'ipcHost', method: 'postMessage',
                                  args: [String(text), String(location.href)], id: seq }));
      if (!flush() && !waiting) { waiting = true; wait(0); }
    }
  });
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false });
  transport();
})();
)JS";
  return script;
}

WebView::WebView(MainWindow* window, QWebEngineProfile* profile, ViewConfig config, ViewEvents events)
    : QObject(window), window_(window), config_(std::move(config)), events_(std::move(events)) {
  view_ = new QWebEngineView(window);
  auto report_url = [this](const std::string& url) {
    last_reported_url_ = url;
    if (events_.url_changed) events_.url_changed(url);
  };
  page_ = new Page(profile, config_.kind, config_.gate, report_url, view_);
  view_->setPage(page_);
  page_->setBackgroundColor(config_.background);
  page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, config_.kind == ViewKind::Content);

  channel_ = new QWebChannel(page_);
  channel_->registerObject(QStringLiteral("ipcHost"), new IpcHost(page_, events_.message));
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  page_->scripts().insert(document_script(QStringLiteral("velko-ipc"), ipc_bridge_script()));
  if (!config_.init_script.empty())
    page_->scripts().insert(document_script(QStringLiteral("velko-init"), config_.init_script));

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
  // No popup is ever opened: not calling openIn() denies the request.
  connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& req) {
    if (config_.kind == ViewKind::Content && events_.new_window)
      events_.new_window(str(req.requestedUrl().toString(QUrl::FullyEncoded)), req.isUserInitiated());
  });
  if (config_.kind == ViewKind::Content) setup_dialogs();
  view_->hide();
}

void WebView::setup_dialogs() {
  dialogs_ = std::make_unique<DialogReporter>(
      [this](const PageDialogAsk& ask) {
        if (events_.dialog) events_.dialog(ask);
      },
      20, 1000);
  page_->dialogs = dialogs_.get();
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

WebView::~WebView() {
  delete devtools_;
  delete view_;  // ends the renderer; the page, channel and host go with it
}

void WebView::load_url(const std::string& url) {
  // Internal pages in their alias form are loaded from the scheme directly, sparing the
  // round through the interceptor's redirect.
  QUrl u(qstr(url));
  QByteArray pq = u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
  if (auto to = alias_target(str(u.host()), std::string_view(pq.constData(), size_t(pq.size())))) u = QUrl(qstr(*to));
  page_->load(u);
}

void WebView::set_html(const std::string& html, const std::string& base_url) {
  page_->setHtml(qstr(html), QUrl(qstr(base_url)));
}

void WebView::eval(const std::string& script) { page_->runJavaScript(qstr(script)); }
void WebView::reload() { page_->triggerAction(QWebEnginePage::Reload); }
void WebView::back() { page_->triggerAction(QWebEnginePage::Back); }
void WebView::forward() { page_->triggerAction(QWebEnginePage::Forward); }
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

void WebView::set_bounds(int x, int y, int w, int h) { window_->place(view_, x, y, w, h); }
void WebView::set_visible(bool visible) { view_->setVisible(visible); }
void WebView::set_background(const QColor& color) { page_->setBackgroundColor(color); }
bool WebView::visible() const { return view_->isVisible(); }
void WebView::raise() { view_->raise(); }
void WebView::lower() { view_->lower(); }
void WebView::focus() { view_->setFocus(Qt::OtherFocusReason); }

}  // namespace velko::qt

#include "web_view.moc"
