#pragma once

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qt/held_dialogs.h"
#include "qt/leave_question.h"
#include "qt/page_dialogs.h"
#include "shell/context_menu.h"
#include "store/site_permissions.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebEnginePage;
class QTimer;
class QWebChannel;
class QWebEngineUrlRequestInterceptor;
class QWebEngineCertificateError;
class QAuthenticator;
class QUrl;

namespace velko::qt {

class MainWindow;
class Page;

enum class ViewKind { Chrome, Hud, Content };

// One message a page posted through the bridge.
struct PostedMessage {
  std::string text;  // the posted string, or the JSON text of a posted value of another kind
  bool posted_as_json = false;
  // Posted by the document's own scripts rather than ours. In content views only internal
  // pages (velko: documents) get a way to post at all; the host still decides by address.
  bool from_page = false;
  // The address of the view's main frame as committed, never one the page supplies.
  std::string sender_url;
};

// The engine refused the certificate of the page the main frame loads.
struct CertificateProblem {
  std::string url;
  int error = 0;  // the engine's network error code
  bool overridable = false;
};

// A server (or a proxy) asks for a user name and password.
struct SignInQuestion {
  std::string url;
  std::string realm;
  bool proxy = false;
  std::string proxy_host;
};
struct SignInFill {
  std::string user;
  std::string password;
};

// What a view reports. Every callback runs on the GUI thread; each is optional.
struct ViewEvents {
  std::function<void(const std::string& url)> url_changed;  // the address the view shows changed
  std::function<void(bool loading)> loading_changed;
  std::function<void(const std::string& url, bool user_initiated)> new_window;  // always denied
  std::function<void(const std::string& title)> title_changed;
  std::function<void(bool on)> fullscreen_changed;
  std::function<void(bool playing)> audio_changed;  // only real changes
  // The icon the page gave, as a small PNG, with the address of the page that gave it.
  std::function<void(const std::string& url, std::string png)> icon_changed;
  std::function<void(const PostedMessage& posted)> message;
  // Content views only (page_dialogs.h, held_dialogs.h): a page's dialog, held for the
  // person's answer or already answered; the page's script stopped answering (true) or
  // answers again.
  std::function<void(const PageDialogAsk& ask)> dialog;
  std::function<void(bool unresponsive)> unresponsive;
  // The engine's count after a find: the current match (1-based, 0 for none) and the total.
  std::function<void(int active, int total)> find_result;
  // Content views: a refused certificate of the main frame's page. True passes it now;
  // false keeps the load waiting until the view's next load (the shell's warning page)
  // replaces it. Subframes and subresources are refused without asking.
  std::function<bool(const CertificateProblem& problem)> certificate_error;
  // Content views: the answer to fill now, or nullopt to cancel the request at once (the
  // engine's question is synchronous, and a wait would stop every view).
  std::function<std::optional<SignInFill>(const SignInQuestion& question)> sign_in;
  // A right-click: what the engine says is under the pointer. The engine's own menu is
  // never shown.
  std::function<void(const ContextData& data)> context_menu;
  // Content views: the page asks to use a feature for the site `origin` (the engine's
  // own name for it), or (`withdrawn`) no longer asks.
  std::function<void(const std::string& origin, PermissionFeature feature, bool withdrawn)> permission;
};

// How the engine says a navigation started (QWebEnginePage::NavigationType).
enum class NavigationKind { Link, Typed, Form, BackForward, Reload, Redirect, Other };

// Decides whether a navigation may go on: the target, how it started, whether it is the
// main frame, and the address of the document it leaves ("" for none).
using NavigationGate =
    std::function<bool(const std::string& target, NavigationKind how, bool main_frame, const std::string& current)>;
// Told of every navigation the gate let through, before its document exists: the target,
// whether it is the main frame, and the address of the page it belongs to.
using NavigationAccepted = std::function<void(const std::string& target, bool main_frame, const std::string& page)>;

struct ViewConfig {
  ViewKind kind = ViewKind::Content;
  // Without a gate, the chrome and HUD views keep the first page they get and content
  // views go anywhere.
  NavigationGate gate;
  QColor background;
  // Run in the main frame at document creation. The chrome and HUD pages have one world,
  // with the bridge in it. A content view's bridge and `init_script` live in a world of
  // their own that the page's scripts cannot reach; `page_init_script` runs in the page's
  // world, where internal pages also find their `window.ipc`.
  std::string init_script;
  std::string page_init_script;
  bool devtools = false;
  // Content views: decides every request their pages make; the view's page owns it.
  QWebEngineUrlRequestInterceptor* request_interceptor = nullptr;
  // Content views: the navigations the gate let through (element hiding follows them).
  NavigationAccepted navigation_accepted;
  uint64_t tab = 0;  // content views: the tab the view shows
};

// One web view inside the main window. Deleting it ends its renderer.
class WebView final : public QObject {
  Q_OBJECT
 public:
  WebView(MainWindow* window, QWebEngineProfile* profile, ViewConfig config, ViewEvents events);
  ~WebView() override;

  ViewKind kind() const { return config_.kind; }

  void load_url(const std::string& url);
  void set_html(const std::string& html, const std::string& base_url);
  void eval(const std::string& script);      // in the page's world
  void eval_own(const std::string& script);  // in the world of our init script
  // The init scripts of documents created from now on.
  void set_init_scripts(const std::string& own, const std::string& page);
  void reload();
  void back();
  void forward();
  std::string url() const;
  bool can_go_back() const;
  bool can_go_forward() const;
  // Opens the engine's developer tools in a window of their own; false when the view
  // was made without them.
  bool open_devtools();
  // Case-insensitive find; the count comes back through ViewEvents::find_result.
  void find(const std::string& text, bool backwards);
  void set_zoom(double factor);
  // The answer to a page dialog the view holds (held_dialogs.h).
  void answer_dialog(uint64_t id, bool accepted, const std::string& text);
  void edit(velko::EditCommand command);
  void download(const std::string& url);
  // Writes the page as PDF to `path`; `done` runs with the outcome once the engine is done.
  void save_pdf(const std::string& path, std::function<void(bool ok)> done);
  // Allow, deny, or (none) forget the answer for the site; see velko::WebView.
  void answer_permission(const std::string& origin, PermissionFeature feature, std::optional<bool> allow);

  void set_bounds(int x, int y, int w, int h);  // physical pixels
  void set_visible(bool visible);
  void set_background(const QColor& color);
  bool visible() const;
  void raise();
  void lower();
  void focus();

  QWebEnginePage* page() const;

  // A content view that stays hidden this long gives up its widget: the page keeps
  // running, but the widget's own buffers (about as large as the view's pixels, several
  // times over) are freed. Shown again, it gets a new widget and the page draws afresh.
  static constexpr std::chrono::milliseconds kDropHiddenWidgetAfter{2000};

 private:
  MainWindow* window_;
  ViewConfig config_;
  ViewEvents events_;
  void ensure_widget();
  void drop_widget();
  QWebEngineView* view_ = nullptr;  // null while a hidden content view has no widget
  Page* page_ = nullptr;
  QTimer* drop_timer_ = nullptr;
  std::optional<QRect> bounds_;
  QWebChannel* channel_ = nullptr;
  QWebEngineView* devtools_ = nullptr;
  std::string last_reported_url_;
  std::map<QString, std::function<void(bool)>> pdf_pending_;
  void report_context_menu();
  bool audible_ = false;
  // Page dialogs and the busy-page watch (content views only).
  void setup_dialogs();
  // Certificate refusals and sign-in questions (content views only).
  void setup_security();
  void on_certificate_error(const QWebEngineCertificateError& error);
  void answer_sign_in(const QUrl& url, QAuthenticator* auth, bool proxy, const QString& proxy_host);
  std::unique_ptr<QWebEngineCertificateError> pending_certificate_;
  std::unique_ptr<DialogReporter> dialogs_;
  std::unique_ptr<DialogHold> held_;
  HangWatch* hang_ = nullptr;
  LeaveQuestion* leave_ = nullptr;  // owned by the page
  // A navigation of the view's own: run now, and repeated if the page's leave question
  // stops it and the person chooses to leave (leave_question.h).
  void remember_command(std::function<void()> navigate);
  void navigate_by(int action);  // a QWebEnginePage::WebAction
};

// The script that gives its world `window.ipc.postMessage(text)` over the web channel
// transport, captured at document creation before any other script can replace it. With
// `relay_internal_pages`, it also passes on what an internal page's own scripts post
// through page_ipc_script().
std::string ipc_bridge_script(bool relay_internal_pages);

// The `window.ipc` an internal page finds in its own world in a content view: it hands
// each message to the relay of the bridge's world. Other documents get nothing.
const std::string& page_ipc_script();

}  // namespace velko::qt
