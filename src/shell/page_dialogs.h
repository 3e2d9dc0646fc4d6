#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tabs.h"

namespace velko {

// What a tab shows over its content. A page dialog (alert, confirm, prompt) either holds
// the page's script until the person answers it (`waits`: the answer goes back to the
// page), or has had its answer already: where the page's script cannot be held without
// stopping every other view, the page got at once what a cancelled dialog gives (alert:
// nothing; confirm: false; prompt: null), and the person sees the text as a notice.
// `Unresponsive` is the shell's own question: the page's script has stopped answering;
// wait, or close the tab. `RestoreSession` is the start's question whether to bring back
// the tabs of a run that did not end cleanly. `SignIn` and `ProxySignIn` ask for a user
// name and password for a server or a proxy (sign_in.h). `Leave` is the page's leave-page
// question: the navigation was stopped, and is repeated when the person chooses to leave
// (the view's answer does it); it never offers to silence the page nor counts toward it,
// a silenced page still asks it, and a tab has at most one.
enum class DialogKind : uint8_t { Alert, Confirm, Prompt, Unresponsive, RestoreSession, SignIn, ProxySignIn, Leave };

// "alert", "confirm", "prompt", "unresponsive", "restore", "signin", "proxy_signin",
// "leave": what the HUD receives.
std::string_view dialog_kind_name(DialogKind kind);

struct DialogRequest {
  uint64_t id = 0;  // unique for the run
  TabId tab = 0;
  DialogKind kind = DialogKind::Alert;
  // The requesting document's address, as the engine reports it (the leave question: the
  // whole address of the page it would leave).
  std::string origin;
  std::string message;
  std::string value;   // a prompt's default text
  bool waits = false;  // the page's script waits for the answer
};

// The dialog the HUD draws over the active tab's content.
struct ShownDialog {
  uint64_t id = 0;
  DialogKind kind = DialogKind::Alert;
  std::string site;  // the host the title names
  std::string message;
  bool offer_suppress = false;  // the page has had a dialog before: offer to silence it
  bool waits = false;
  std::string value;
  bool retry = false;  // sign-in: the last user name or password was refused
  bool operator==(const ShownDialog&) const = default;
};

// How the person closed a dialog.
struct ClosedDialog {
  TabId tab = 0;
  DialogKind kind = DialogKind::Alert;
  bool accepted = false;
  bool waits = false;
  // Waiting dialogs of the same page that went with it (the page was silenced): each
  // still owes its page the cancelled answer.
  std::vector<uint64_t> dropped;
  bool operator==(const ClosedDialog&) const = default;
};

// The site a dialog names: the origin's host name, or the whole origin when it has none
// (file:, data:), cut to a readable length.
std::string dialog_site(const std::string& origin);

// The dialogs of every tab. Each tab keeps them in arrival order and shows the oldest
// (the "not responding" question first); only the active tab's is on screen, so a
// background tab's dialog waits until the tab is shown. From a page's second dialog on,
// the dialog offers to silence the page; a silenced page's dialogs are dropped until the
// page is left. Pure bookkeeping: the shell carries the result to the HUD.
class PageDialogs {
 public:
  // A tab keeps at most this many waiting page dialogs; a page that asks faster than
  // anyone can read loses the rest.
  static constexpr size_t kMaxWaiting = 20;

  // Queues a request; false when it was dropped (silenced page, full queue, a second
  // "not responding" question for the same tab).
  bool request(DialogRequest request);

  // The person closed dialog `id`; `suppress` silences its page from now on (only when
  // the dialog offered it), which also drops the page's other waiting dialogs. Null when
  // no such dialog is waiting.
  std::optional<ClosedDialog> close(uint64_t id, bool accepted, bool suppress);

  // The tab's page is gone (navigated elsewhere, closed): its dialogs go with it and its
  // count and silence start over. Returns the dialogs whose page script still waits: each
  // is owed the cancelled answer, or the tab's renderer stays held.
  std::vector<uint64_t> page_left(TabId tab);
  // The tab's page answers again: its "not responding" question is withdrawn.
  void withdraw_unresponsive(TabId tab);

  // What should be on screen for the active tab, if anything.
  std::optional<ShownDialog> shown(std::optional<TabId> active) const;
  bool waiting(TabId tab) const;
  bool silenced(TabId tab) const;

 private:
  struct Waiting {
    DialogRequest request;
    bool offer_suppress = false;
  };
  struct PageState {
    std::deque<Waiting> queue;
    int asked = 0;  // page dialogs since the page was loaded
    bool silenced = false;
  };
  std::map<TabId, PageState> tabs_;
};

}  // namespace velko
