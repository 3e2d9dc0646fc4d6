/*
 * Binds the shell's window, view and event interfaces to the Qt window and its web views. Commands
 * go down through QtWebViewAdapter to the view it points to; what a page does comes back through
 * ViewEvents callbacks, which turn it into events and post them to the proxy for the event loop to
 * deliver later. Certificate and sign-in callbacks have to return an answer, so they consult
 * shared state first and post an event only when it has none. The HUD's page waits for the chrome
 * and first content views that exist when it is created.
 */
#include "qt/shell_host.h"

#include <unistd.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "protocol/bridge.h"
#include "protocol/from_ui.h"
#include "qt/host_rules.h"
#include "shell/navigation_policy.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");
constexpr std::chrono::milliseconds kHudPageDelay(1500);
// How long after the first pages have loaded the HUD's page waits: they are still being
// drawn for the first time then.
constexpr std::chrono::milliseconds kHudAfterFirstPages(500);
// Shared by all proxies of the process and never cleared: once it is set, post() refuses events
// from then on.
std::atomic<bool> g_loop_closed{false};

QColor qcolor(const Rgba& c) { return QColor(c.r, c.g, c.b, c.a); }

NavigationCause cause_of(NavigationKind how) {
  switch (how) {
    case NavigationKind::Typed: return NavigationCause::Shell;
    case NavigationKind::Link: return NavigationCause::Link;
    case NavigationKind::Form: return NavigationCause::Form;
    case NavigationKind::Redirect: return NavigationCause::Redirect;
    case NavigationKind::Reload: return NavigationCause::Reload;
    case NavigationKind::BackForward: return NavigationCause::BackForward;
    case NavigationKind::Other: return NavigationCause::Other;
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new kind is left out.
  return NavigationCause::Other;
}

// The returned gate keeps the view's kind by value, so one policy function can judge the
// navigations of content, chrome and HUD views by different rules.
NavigationGate gate_for(velko::ViewKind kind) {
  return [kind](const std::string& target, NavigationKind how, bool main_frame, const std::string& current) {
    NavigationRequest r;
    r.view = kind;
    r.cause = cause_of(how);
    r.target_url = target;
    r.current_url = current;
    r.main_frame = main_frame;
    return navigation_allowed(r);
  };
}

// The adapter's methods that return a Status give this once the view is gone; those that return
// nothing quietly do nothing.
Status gone() { return Error("A nézet már nem létezik"); }

// Adds the tab, which the ask does not carry. The id passes unchanged, because answer_dialog()
// later names the dialog by it.
DialogRequest dialog_request(TabId tab, const PageDialogAsk& ask) {
  DialogRequest r;
  r.id = ask.id;
  r.tab = tab;
  switch (ask.kind) {
    case PageDialogKind::Alert: r.kind = DialogKind::Alert; break;
    case PageDialogKind::Confirm: r.kind = DialogKind::Confirm; break;
    case PageDialogKind::Prompt: r.kind = DialogKind::Prompt; break;
    case PageDialogKind::Leave: r.kind = DialogKind::Leave; break;
  }
  r.origin = ask.origin;
  r.message = ask.message;
  r.value = ask.value;
  r.waits = ask.waits;
  return r;
}

}  // namespace

// True means queued, not delivered: the event is still dropped if the loop closes, or no handler
// is set, by the time its turn comes. The shared_ptr keeps the posted callable copyable while the
// event itself is moved.
bool QtEventProxy::post(UserEvent event) {
  if (g_loop_closed.load()) return false;
  auto shared = std::make_shared<UserEvent>(std::move(event));
  poster_.post([deliver = deliver_, shared] {
    // Checked again, since close_all() may have run while the event was in the queue.
    if (g_loop_closed.load() || !deliver || !*deliver) return;
    (*deliver)(std::move(*shared));
  });
  return true;
}

void QtEventProxy::close_all() { g_loop_closed.store(true); }

// Events are shut off first, so other threads' posts are refused from here on. The flushes are
// needed because _exit() runs no destructors or exit handlers and leaves buffered output
// unwritten.
void QtLifecycle::exit_process(int code) {
  QtEventProxy::close_all();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

void QtWindow::set_fullscreen(bool on) {
  if (on) {
    // Recorded only on the way in. A second "on" while already full screen would otherwise
    // overwrite the state to return to: maximised, on, on, off must end maximised.
    if (!w_->fullscreen()) was_maximized_ = w_->maximized();
    w_->set_fullscreen(true, was_maximized_);
  } else {
    w_->set_fullscreen(false, was_maximized_);
  }
}

void QtWindow::copy_to_clipboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

Status QtWebViewAdapter::load(const std::string& url) {
  if (!v_) return gone();
  v_->load_url(url);
  return {};
}
Status QtWebViewAdapter::run_script(const std::string& script) {
  if (!v_) return gone();
  v_->eval(script);
  return {};
}
Status QtWebViewAdapter::run_own_script(const std::string& script) {
  if (!v_) return gone();
  v_->eval_own(script);
  return {};
}
Status QtWebViewAdapter::set_init_scripts(const InitScripts& scripts) {
  if (!v_) return gone();
  v_->set_init_scripts(scripts.own, scripts.page);
  return {};
}
Status QtWebViewAdapter::reload() {
  if (!v_) return gone();
  v_->reload();
  return {};
}
Status QtWebViewAdapter::go_back() {
  if (!v_) return gone();
  v_->back();
  return {};
}
Status QtWebViewAdapter::go_forward() {
  if (!v_) return gone();
  v_->forward();
  return {};
}
Status QtWebViewAdapter::open_devtools() {
  if (!v_) return gone();
  if (!v_->open_devtools()) return Error("A fejlesztői eszközök ki vannak kapcsolva");
  return {};
}
void QtWebViewAdapter::find(const std::string& text, bool backwards) {
  if (v_) v_->find(text, backwards);
}
void QtWebViewAdapter::answer_dialog(uint64_t id, bool accepted, const std::string& text) {
  if (v_) v_->answer_dialog(id, accepted, text);
}

void QtWebViewAdapter::set_zoom(double factor) {
  if (v_) v_->set_zoom(factor);
}
void QtWebViewAdapter::edit(EditCommand command) {
  if (v_) v_->edit(command);
}
void QtWebViewAdapter::download(const std::string& url) {
  if (v_) v_->download(url);
}
void QtWebViewAdapter::save_pdf(const std::filesystem::path& path, uint64_t download_id) {
  // Holds copies and not the adapter, because the PDF may be finished after the adapter has gone.
  // Without a proxy nothing is reported.
  auto report = [proxy = proxy_, download_id, file = path.string()](bool ok) {
    if (!proxy) return;
    event::Download d;
    d.id = download_id;
    d.filename = download_display_name(file);
    d.state = ok ? "completed" : "interrupted";
    d.path = file;
    // The error_code form does not throw. A saved file whose size cannot be read is still reported
    // as completed, with the byte counts left at their defaults.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ok && !ec) d.received = d.total = static_cast<int64_t>(size);
    proxy->post(std::move(d));
  };
  if (!v_) {
    // Reported as interrupted, so the shell hears the end of this download id even without a view.
    report(false);
    return;
  }
  v_->save_pdf(path.string(), report);
}
void QtWebViewAdapter::answer_permission(const std::string& origin, PermissionFeature feature,
                                         std::optional<bool> allow) {
  if (v_) v_->answer_permission(origin, feature, allow);
}
void QtWebViewAdapter::set_bounds(const Rect& b) {
  if (v_) v_->set_bounds(b.x, b.y, b.width, b.height);
}
void QtWebViewAdapter::set_visible(bool visible) {
  if (v_) v_->set_visible(visible);
}
void QtWebViewAdapter::raise() {
  if (v_) v_->raise();
}
void QtWebViewAdapter::lower() {
  if (v_) v_->lower();
}
Status QtWebViewAdapter::focus() {
  if (!v_) return gone();
  v_->focus();
  return {};
}
Status QtWebViewAdapter::set_background_color(const Rgba& color) {
  if (!v_) return gone();
  v_->set_background(qcolor(color));
  return {};
}
void QtWebViewAdapter::close() {
  // Clearing the pointer makes a second close() harmless and sends later calls down the "gone"
  // path.
  delete v_;
  v_ = nullptr;
}

Result<std::unique_ptr<velko::WebView>> QtViewFactory::create_content_view(const ContentViewConfig& config) {
  ViewConfig vc;
  vc.kind = ViewKind::Content;
  vc.background = qcolor(config.background);
  vc.init_script = config.init_scripts.own;
  vc.page_init_script = config.init_scripts.page;
  // The shell asks the setting on every F12: a view made while it was off opens them as
  // soon as the settings page turns it on.
  vc.devtools = true;
  vc.gate = gate_for(velko::ViewKind::Content);
  vc.request_interceptor = content_->make_tab_interceptor(config.tab_id, nullptr);
  vc.navigation_accepted = [content = content_](const std::string& target, bool main_frame, const std::string& page) {
    content->navigation_accepted(target, main_frame, page);
  };
  vc.tab = config.tab_id;

  ViewEvents ev;
  // The callbacks below hold copies of the proxy, the tab id and the shared helpers rather than
  // the factory. They use the proxy unchecked, so it must not be null.
  auto proxy = proxy_;
  TabId tab = config.tab_id;
  ev.url_changed = [proxy, tab](const std::string& url) { proxy->post(event::UrlChanged{tab, url}); };
  auto answers = sign_in_answers_;
  ev.loading_changed = [proxy, answers, tab](bool loading) {
    // Told directly, ahead of the queued event, and with the tab, which LoadingChanged does not
    // carry.
    if (!loading && answers) answers->load_finished(tab);
    proxy->post(event::LoadingChanged{loading});
  };
  ev.new_window = [proxy, tab](const std::string& url, bool) { proxy->post(event::NewWindow{tab, url}); };
  ev.title_changed = [proxy, tab](const std::string& t) { proxy->post(event::TitleChanged{tab, t}); };
  ev.fullscreen_changed = [proxy, tab](bool on) { proxy->post(event::FullscreenChanged{tab, on}); };
  ev.audio_changed = [proxy, tab](bool on) { proxy->post(event::AudioChanged{tab, on}); };
  ev.icon_changed = [proxy, tab](const std::string& url, std::string png) {
    proxy->post(event::IconChanged{tab, url, std::move(png)});
  };
  ev.dialog = [proxy, tab](const PageDialogAsk& ask) { proxy->post(event::DialogRequested{dialog_request(tab, ask)}); };
  ev.unresponsive = [proxy, tab](bool on) { proxy->post(event::Unresponsive{tab, on}); };
  ev.find_result = [proxy, tab](int active, int total) {
    // Negative counts become 0 before the cast; -1 would otherwise turn into 18446744073709551615.
    proxy->post(event::FindResult{tab, uint64_t(std::max(0, active)), uint64_t(std::max(0, total))});
  };
  ev.certificate_error = [proxy, tab, exceptions = certificate_exceptions_](const CertificateProblem& p) {
    // A matching exception lets the load go on. Otherwise the load is refused at once and the
    // event leaves the question to the shell, as the callback cannot wait for a person.
    if (exceptions && exceptions->passes(p.url, p.error, p.overridable)) return true;
    proxy->post(event::CertificateError{tab, p.url, p.error, p.overridable});
    return false;
  };
  ev.sign_in = [proxy, answers, tab](const SignInQuestion& q) -> std::optional<SignInFill> {
    SignInAsk ask{tab, q.url, sign_in_realm(q.realm), q.proxy, q.proxy_host};
    // A stored answer is used without asking. If there is none, the request gets nullopt and `ask`
    // moves into the event, along with whether an earlier answer was refused.
    SignInAnswers::Outcome out = answers ? answers->take(ask) : SignInAnswers::Outcome{};
    if (out.fill) return SignInFill{std::move(out.fill->user), std::move(out.fill->password)};
    proxy->post(event::SignInRequested{std::move(ask), out.refused});
    return std::nullopt;
  };
  ev.context_menu = [proxy, tab](const ContextData& d) {
    proxy->post(event::ContextMenu{MenuSource::Content, tab, d});
  };
  ev.permission = [proxy, tab](const std::string& origin, PermissionFeature feature, bool withdrawn) {
    if (withdrawn) {
      proxy->post(event::PermissionCanceled{tab, origin, feature});
    } else {
      proxy->post(event::PermissionRequested{tab, origin, feature});
    }
  };
  ev.message = [proxy, tab](const PostedMessage& m) {
    // Exactly one of the two text fields is set, which tells the parser how the message was
    // posted. One that receive_content_message() turns down is dropped without an event.
    protocol::ContentPost post;
    if (m.posted_as_json) {
      post.as_json = m.text;
    } else {
      post.as_string = m.text;
    }
    post.sender_url = m.sender_url;
    post.source = m.from_page ? protocol::ContentSource::Page : protocol::ContentSource::OwnScript;
    if (auto msg = protocol::receive_content_message(post)) proxy->post(event::Ipc{std::move(*msg), tab});
  };

  auto* view = new qt::WebView(window_, content_->profile(), std::move(vc), std::move(ev));
  view->set_bounds(config.bounds.x, config.bounds.y, config.bounds.width, config.bounds.height);
  view->load_url(config.load_url);
  // Later tabs leave this alone while it is set; create_hud_view() waits for this view's load.
  if (!first_content_) first_content_ = view;
  return std::unique_ptr<velko::WebView>(new QtWebViewAdapter(view, proxy_));
}

namespace {

// `parse_warning` is kept as a view, not copied, so its text must outlive the web view; both
// callers pass string literals. Events carry no tab, since neither the chrome nor the HUD belongs
// to one.
ViewEvents ui_events(std::shared_ptr<EventProxy> proxy, std::string_view parse_warning, MenuSource source) {
  ViewEvents ev;
  ev.context_menu = [proxy, source](const ContextData& d) { proxy->post(event::ContextMenu{source, std::nullopt, d}); };
  ev.message = [proxy, parse_warning](const PostedMessage& m) {
    if (auto msg = protocol::receive_ui_message(m.text, parse_warning))
      proxy->post(event::Ipc{std::move(*msg), std::nullopt});
  };
  return ev;
}

}  // namespace

Result<std::unique_ptr<velko::WebView>> QtViewFactory::create_chrome_view(const ChromeViewConfig& config) {
  ViewConfig vc;
  vc.kind = ViewKind::Chrome;
  // The theme is read once, here; a later change has to come through set_background_color().
  vc.background = qcolor(window_->dark_theme() ? kDarkBackground : kLightBackground);
  vc.devtools = config.devtools_enabled;
  vc.gate = gate_for(velko::ViewKind::Chrome);
  auto* view =
      new qt::WebView(window_, ui_profile(), std::move(vc), ui_events(proxy_, "IPC parse hiba", MenuSource::Chrome));
  view->set_bounds(config.bounds.x, config.bounds.y, config.bounds.width, config.bounds.height);
  // The base address is on the internal scheme, the one initiator scheme that
  // internal_allowed_from() accepts when the page asks for internal addresses.
  view->set_html(config.html, "velko://chrome/");
  view->set_visible(true);
  chrome_ = view;
  return std::unique_ptr<velko::WebView>(new QtWebViewAdapter(view));
}

Result<std::unique_ptr<velko::WebView>> QtViewFactory::create_hud_view(const HudViewConfig& config) {
  ViewConfig vc;
  vc.kind = ViewKind::Hud;
  vc.background = QColor(Qt::transparent);
  vc.gate = gate_for(velko::ViewKind::Hud);
  auto* view =
      new qt::WebView(window_, ui_profile(), std::move(vc), ui_events(proxy_, "HUD IPC parse hiba", MenuSource::Hud));
  view->set_bounds(config.bounds.x, config.bounds.y, config.bounds.width, config.bounds.height);
  // The HUD's page starts a moment after the chrome page and the first tab's page have
  // loaded (or after kHudPageDelay at the latest): its renderer would otherwise start
  // while theirs are still drawing their first frames and slow them down, for a badge
  // nobody needs in the first second. The HUD catches up on "hud.ready", so nothing sent
  // to it is lost meanwhile.
  struct Pending {
    // Loads still awaited. With both views there it goes 2, 1, 0, and the page starts 500 ms after
    // the last; if that takes too long, the 1500 ms timer starts it.
    int views = 0;
    bool started = false;
  };
  auto pending = std::make_shared<Pending>();
  auto start = [view, pending, html = config.html] {
    // Both timers may fire; the flag keeps the later one from loading the page again.
    if (pending->started) return;
    pending->started = true;
    view->set_html(html, "velko://hud/");
  };
  for (const QPointer<WebView>& first : {chrome_, first_content_}) {
    if (!first) continue;
    ++pending->views;
    // loadFinished also comes for a failed load, so an unreachable first page still counts.
    // Single-shot keeps a reload from counting twice, and `view` as context drops the connection
    // if the HUD goes first.
    QObject::connect(
        first->page(), &QWebEnginePage::loadFinished, view,
        [pending, start, view] {
          if (--pending->views == 0) QTimer::singleShot(kHudAfterFirstPages, view, start);
        },
        Qt::SingleShotConnection);
  }
  // With no view to wait for, no signal would ever bring the count down, so the page starts right
  // away.
  if (pending->views == 0)
    start();
  else
    QTimer::singleShot(kHudPageDelay, view, start);
  return std::unique_ptr<velko::WebView>(new QtWebViewAdapter(view));
}

}  // namespace velko::qt
