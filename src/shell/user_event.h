#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "protocol/from_ui.h"
#include "shell/context_menu.h"
#include "shell/page_dialogs.h"
#include "shell/sign_in.h"
#include "shell/tabs.h"
#include "store/site_permissions.h"

// Everything that reaches the event loop from web-view callbacks and worker threads.
namespace velko::event {

struct NewWindow {
  TabId tab = 0;
  std::string url;
};
struct Ipc {
  protocol::FromUi message;
  // The tab whose content view posted it; none for the chrome and HUD pages. A tab's
  // message counts only while that tab is the active one.
  std::optional<TabId> tab;
};
struct UrlChanged {
  TabId tab = 0;
  std::string url;
};
struct TitleChanged {
  TabId tab = 0;
  std::string title;
};
struct LoadingChanged {
  bool loading = false;
};
struct Tick {};
struct FullscreenChanged {
  TabId tab = 0;
  bool on = false;
};
struct FullscreenSettled {};
struct AudioChanged {
  TabId tab = 0;
  bool playing = false;
};
// The icon a tab's page gave, as a small PNG; `url` is the page it came with.
struct IconChanged {
  TabId tab = 0;
  std::string url;
  std::string png;
};
struct Download {
  uint64_t id = 0;
  std::string filename;
  std::string state;  // "in_progress", "completed", "interrupted"
  int64_t received = 0;
  int64_t total = -1;
  std::string path;  // filled in the final report only
};
struct UpdateAvailable {
  std::string current;
  std::string latest;
  std::string msi_url;   // empty when the release is only offered by its page
  std::string page_url;  // the release's page, empty when the feed gave none
};
struct UpdateProgress {
  uint64_t received = 0;
  std::optional<uint64_t> total;
};
struct UpdateReady {
  std::string installer_path;
};
struct UpdateError {
  std::string message;
};
// A page of the tab opened a dialog (alert, confirm, prompt): it waits for the answer
// (`request.waits`, given back through the tab's view), or has had it already.
struct DialogRequested {
  DialogRequest request;
};
// The tab's page stopped answering (its script is busy), or answers again.
struct Unresponsive {
  TabId tab = 0;
  bool unresponsive = false;
};

// The engine's count for the last search in the tab's page; `active` is 1-based, 0 for none.
struct FindResult {
  TabId tab = 0;
  uint64_t active = 0;
  uint64_t total = 0;
};
// What a tab's request handling saw: a main-frame document request starts a new page
// (its count goes back to zero first), and a blocked request counts with its request
// type ("script", "image", ...).
struct ShieldCount {
  TabId tab = 0;
  bool new_page = false;
  std::optional<std::string> blocked;
};
// The shield's gathered changes are due at the chrome page.
struct ShieldPushDue {};
// The list keeper finished a pass that changed what the settings page shows.
struct FilterListsChanged {};
// The engine refused the certificate of the page a tab was loading (`error` is the
// engine's network error code); the load waits until the shell shows its warning page.
struct CertificateError {
  TabId tab = 0;
  std::string url;
  int error = 0;
  bool overridable = false;
};
// A server or proxy asked the tab for a user name and password; the engine's request was
// cancelled meanwhile. `refused`: the answer given for it in this load was wrong.
struct SignInRequested {
  SignInAsk ask;
  bool refused = false;
};
// A right-click in a view: in a tab's content (`tab`), or in the chrome or HUD page.
struct ContextMenu {
  MenuSource source = MenuSource::Content;
  std::optional<TabId> tab;
  ContextData data;
};
// A page of the tab asks to use a feature (`origin` as the engine names the requesting
// site), or withdraws that request.
struct PermissionRequested {
  TabId tab = 0;
  std::string origin;
  PermissionFeature feature = PermissionFeature::Notifications;
};
struct PermissionCanceled {
  TabId tab = 0;
  std::string origin;
  PermissionFeature feature = PermissionFeature::Notifications;
};
// The person clicked a site's notification on the desktop; the engine names only the
// site (`origin`), not the tab that sent it.
struct NotificationClicked {
  std::string origin;
};

}  // namespace velko::event

namespace velko {

using UserEvent =
    std::variant<event::NewWindow, event::Ipc, event::UrlChanged, event::TitleChanged, event::LoadingChanged,
                 event::Tick, event::FullscreenChanged, event::FullscreenSettled, event::AudioChanged, event::Download,
                 event::UpdateAvailable, event::UpdateProgress, event::UpdateReady, event::UpdateError,
                 event::IconChanged, event::DialogRequested, event::Unresponsive, event::FindResult, event::ShieldCount,
                 event::ShieldPushDue, event::FilterListsChanged, event::CertificateError, event::SignInRequested,
                 event::ContextMenu, event::PermissionRequested, event::PermissionCanceled, event::NotificationClicked>;
static_assert(std::variant_size_v<UserEvent> == 27);

// Posts events into the loop from any thread. Never blocks; false once the loop is gone.
class EventProxy {
 public:
  virtual ~EventProxy() = default;
  virtual bool post(UserEvent event) = 0;
};

}  // namespace velko
