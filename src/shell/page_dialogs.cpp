/*
 * Keeps a queue of dialogs for each tab, picks the one to show and reports which page scripts are
 * still owed an answer. request adds an entry, shown reads one without removing it, and close,
 * page_left or withdraw_unresponsive take entries out. The count behind the silence offer and the
 * silenced flag sit beside the queue, so they last until page_left erases the tab's state.
 */
#include "shell/page_dialogs.h"

#include <algorithm>

#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr size_t kMaxSiteLength = 80;
// A page's text is cut to this many bytes: enough for any honest message.
constexpr size_t kMaxTextLength = 10000;

bool is_unresponsive(const DialogRequest& r) { return r.kind == DialogKind::Unresponsive; }

}  // namespace

std::string_view dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Alert: return "alert";
    case DialogKind::Confirm: return "confirm";
    case DialogKind::Prompt: return "prompt";
    case DialogKind::Unresponsive: return "unresponsive";
    case DialogKind::RestoreSession: return "restore";
    case DialogKind::SignIn: return "signin";
    case DialogKind::ProxySignIn: return "proxy_signin";
    case DialogKind::Leave: return "leave";
  }
  return "alert";
}

std::string dialog_site(const std::string& origin) {
  std::string site = origin;
  if (auto u = url::parse(origin); u && !u->hostname().empty()) site = std::string(u->hostname());
  return cut_utf8(std::move(site), kMaxSiteLength);
}

bool PageDialogs::request(DialogRequest request) {
  PageState& page = tabs_[request.tab];
  // This kind and Leave return before the silence and capacity tests and leave the count alone, so
  // a silenced page or a full queue still accepts one of each.
  if (is_unresponsive(request)) {
    if (std::any_of(page.queue.begin(), page.queue.end(), [](const Waiting& w) { return is_unresponsive(w.request); }))
      return false;
    page.queue.push_back({std::move(request), false});
    return true;
  }
  if (request.kind == DialogKind::Leave) {
    if (std::any_of(page.queue.begin(), page.queue.end(),
                    [](const Waiting& w) { return w.request.kind == DialogKind::Leave; }))
      return false;
    page.queue.push_back({std::move(request), false});
    return true;
  }
  if (page.silenced) return false;
  // Counting comes before the capacity test, so a dialog dropped for lack of room still counts.
  // The first dialog makes this 1 and carries no offer; the second makes it 2 and does.
  ++page.asked;
  if (page.queue.size() >= kMaxWaiting) return false;
  request.message = cut_utf8(std::move(request.message), kMaxTextLength);
  request.value = cut_utf8(std::move(request.value), kMaxTextLength);
  page.queue.push_back({std::move(request), page.asked >= 2});
  return true;
}

std::optional<ClosedDialog> PageDialogs::close(uint64_t id, bool accepted, bool suppress) {
  // The caller gives only an id, so every tab is searched; this relies on ids being unique across
  // tabs.
  for (auto& [tab, page] : tabs_) {
    auto& q = page.queue;
    auto it = std::find_if(q.begin(), q.end(), [id](const Waiting& w) { return w.request.id == id; });
    if (it == q.end()) continue;
    // Everything needed from the entry is copied before the erase below invalidates the iterator.
    ClosedDialog closed{tab, it->request.kind, accepted, it->request.waits, {}};
    const bool silence = suppress && it->offer_suppress && it->request.kind != DialogKind::Leave;
    q.erase(it);
    if (silence) {
      page.silenced = true;
      // Ids are collected before the entries are removed. The dialog just closed is already out of
      // the queue, so it is not listed as dropped; its own answer is in `accepted`.
      for (const Waiting& w : q)
        if (!is_unresponsive(w.request) && w.request.waits) closed.dropped.push_back(w.request.id);
      q.erase(std::remove_if(q.begin(), q.end(), [](const Waiting& w) { return !is_unresponsive(w.request); }),
              q.end());
    }
    return closed;
  }
  return std::nullopt;
}

std::vector<uint64_t> PageDialogs::page_left(TabId tab) {
  std::vector<uint64_t> held;
  auto it = tabs_.find(tab);
  if (it == tabs_.end()) return held;
  for (const Waiting& w : it->second.queue)
    if (w.request.waits) held.push_back(w.request.id);
  tabs_.erase(it);
  return held;
}

void PageDialogs::withdraw_unresponsive(TabId tab) {
  auto it = tabs_.find(tab);
  if (it == tabs_.end()) return;
  auto& q = it->second.queue;
  q.erase(std::remove_if(q.begin(), q.end(), [](const Waiting& w) { return is_unresponsive(w.request); }), q.end());
}

std::optional<ShownDialog> PageDialogs::shown(std::optional<TabId> active) const {
  if (!active) return std::nullopt;
  auto it = tabs_.find(*active);
  if (it == tabs_.end() || it->second.queue.empty()) return std::nullopt;
  // The "not responding" question goes first: it is about the page right now.
  const auto& q = it->second.queue;
  auto w = std::find_if(q.begin(), q.end(), [](const Waiting& x) { return is_unresponsive(x.request); });
  // The queue was found non-empty above, so the front, the oldest entry, exists.
  if (w == q.end()) w = q.begin();
  const DialogRequest& r = w->request;
  return ShownDialog{r.id, r.kind, dialog_site(r.origin), r.message, w->offer_suppress, r.waits, r.value};
}

bool PageDialogs::waiting(TabId tab) const {
  auto it = tabs_.find(tab);
  return it != tabs_.end() && !it->second.queue.empty();
}

bool PageDialogs::silenced(TabId tab) const {
  auto it = tabs_.find(tab);
  return it != tabs_.end() && it->second.silenced;
}

}  // namespace velko
