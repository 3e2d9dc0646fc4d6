#pragma once

#include <QColor>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "qt/page_dialogs.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace velko::qt {

class MainWindow;
class Page;

enum class ViewKind { Chrome, Hud, Content };

// What a view reports. Every callback runs on the GUI thread; each is optional.
struct ViewEvents {
  std::function<void(const std::string& url)> url_changed;  // a main-frame navigation starts or commits elsewhere
  std::function<void(bool loading)> loading_changed;
  std::function<void(const std::string& url, bool user_initiated)> new_window;  // always denied
  std::function<void(const std::string& title)> title_changed;
  std::function<void(bool on)> fullscreen_changed;
  std::function<void(bool playing)> audio_changed;  // only real changes
  // A posted page message and the address of the document that posted it, taken from
  // the view's own main frame, never from the page.
  std::function<void(const std::string& text, const std::string& sender_url)> message;
  // Content views only (page_dialogs.h): a page's dialog, already answered, to show as
  // the tab's notice; the page's script stopped answering (true) or answers again.
  std::function<void(const PageDialogAsk& ask)> dialog;
  std::function<void(bool unresponsive)> unresponsive;
};

// How the engine says a navigation started (QWebEnginePage::NavigationType).
enum class NavigationKind { Link, Typed, Form, BackForward, Reload, Redirect, Other };

// Decides whether a navigation may go on: the target, how it started, whether it is the
// main frame, and the address of the document it leaves ("" for none).
using NavigationGate =
    std::function<bool(const std::string& target, NavigationKind how, bool main_frame, const std::string& current)>;

struct ViewConfig {
  ViewKind kind = ViewKind::Content;
  // Without a gate, the chrome and HUD views keep the first page they get and content
  // views go anywhere.
  NavigationGate gate;
  QColor background;
  std::string init_script;  // runs in the main frame at document creation, after the bridge
  bool devtools = false;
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
  void eval(const std::string& script);
  void reload();
  void back();
  void forward();
  std::string url() const;
  bool can_go_back() const;
  bool can_go_forward() const;
  // Opens the engine's developer tools in a window of their own; false when the view
  // was made without them.
  bool open_devtools();

  void set_bounds(int x, int y, int w, int h);  // physical pixels
  void set_visible(bool visible);
  void set_background(const QColor& color);
  bool visible() const;
  void raise();
  void lower();
  void focus();

  QWebEngineView* widget() const { return view_; }

 private:
  MainWindow* window_;
  ViewConfig config_;
  ViewEvents events_;
  QWebEngineView* view_ = nullptr;
  Page* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  QWebEngineView* devtools_ = nullptr;
  std::string last_reported_url_;
  bool audible_ = false;
  // Page dialogs and the busy-page watch (content views only).
  void setup_dialogs();
  std::unique_ptr<DialogReporter> dialogs_;
  HangWatch* hang_ = nullptr;
};

// The script that gives every page `window.ipc.postMessage(text)` over the web channel
// transport, captured at document creation before any page script can replace it.
const std::string& ipc_bridge_script();

}  // namespace velko::qt
