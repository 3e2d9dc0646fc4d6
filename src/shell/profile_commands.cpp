/*
 * Carries out the bookmark, shortcut and history commands on the profile store, then refreshes
 * what displays that data. A command takes its address from the message or the active tab, calls
 * the store, logs a failure, and pushes the bookmark bar, the history list or the new tab page
 * again. The store pointer can be null, so it is tested before use. Where rows may have gone,
 * favicons are pruned before the refresh. Clearing and importing also send the active page a
 * result, whether they worked or not.
 */
#include "base/log.h"
#include "base/text.h"
#include "shell/shell.h"
#include "store/bookmark_import.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

// The http test of the profile commands: the trimmed text with a lower-case http(s)
// prefix, or nullopt.
std::optional<std::string> trimmed_http(std::string_view url) {
  std::string t(trim_unicode(url));
  if (url::is_web_url(t)) return t;
  return std::nullopt;
}

std::optional<std::string> error_text(const Error& e) { return e.display(); }

// The answer to a clear-all command (bookmarks or history): how many rows went, or why
// none did.
template <typename Answer>
Answer clear_all_answer(HistoryStore* store, Result<uint64_t> (HistoryStore::*clear)()) {
  // The member pointer picks which rows go, so both clear commands share one path; Answer needs
  // the fields ok, removed and error.
  Answer answer;
  if (!store) {
    answer.error = std::string(protocol::kStoreNotOpenError);
  } else if (auto r = (store->*clear)()) {
    answer.ok = true;
    answer.removed = *r;
  } else {
    answer.error = error_text(r.error());
  }
  return answer;
}

}  // namespace

void Shell::bookmark_toggle() {
  const auto active = tabs.active();
  if (!active) return;
  auto tab = tabs.get(*active);
  if (!tab) return;
  auto url = trimmed_http(tab->url);
  if (!url) {
    kLog.debug("bookmark.toggle: csak HTTP(S) oldalakon", {{"url", std::string(trim_unicode(tab->url))}});
    return;
  }
  if (!store) return;
  // Two layers: `!on` means the store call failed, while `*on` is the new state, true when the
  // address is now bookmarked.
  auto on = store->toggle_bookmark(*url, tab->title);
  if (!on) {
    kLog.warn("bookmark toggle hiba", {{"error", on.error()}});
    return;
  }
  kLog.info("könyvjelző toggle", {{"url", *url}, {"on", *on}});
  // Only taking a bookmark off removes a row, so adding one skips the pruning.
  if (!*on) prune_favicons();
  push_bookmarks_bar();
}

void Shell::bookmark_bar_remove(const std::string& raw) {
  const std::string url(trim_unicode(raw));
  // An address that is only white space counts as empty and removes nothing.
  if (url.empty() || !store) return;
  // An entry of the bar can come from a bookmark, a shortcut or both, so both are removed by
  // address. A failure of the first does not stop the second, and a count of 0 just means that
  // kind had no such row.
  if (auto r = store->remove_bookmark(url); !r) {
    kLog.warn("bookmark.bar_remove — bookmark", {{"error", r.error()}});
  } else if (*r > 0) {
    kLog.debug("könyvjelző sáv: könyvjelző törölve", {{"url", url}});
  }
  if (auto r = store->remove_home_shortcut_by_url(url); !r) {
    kLog.warn("bookmark.bar_remove — shortcut", {{"error", r.error()}});
  } else if (*r > 0) {
    kLog.debug("könyvjelző sáv: gyorslink törölve", {{"url", url}});
  }
  prune_favicons();
  push_bookmarks_bar();
  reload_if_new_tab();
}

void Shell::bookmarks_clear_all() {
  // With no store the answer carries an error, and the refresh below still runs.
  push_to_active(clear_all_answer<protocol::to_ui::BookmarksClearResult>(store.get(), &HistoryStore::clear_bookmarks));
  prune_favicons();
  push_bookmarks_bar();
}

std::optional<ProfilesFolder> Shell::profiles_folder(ImportSource source) const {
  auto root = platform_->browser_profile_root(std::string(import_source_name(source)));
  // No known profile root is not an error here: import_bookmarks hands the nullopt on and lets the
  // import decide.
  if (!root) return std::nullopt;
  return ProfilesFolder{root->user_data, root->display};
}

// Accepts exactly "edge" and "chrome", and tests the name before the store, so an unknown source
// is reported as such even when no store is open. The call to the free function needs its
// `velko::`: inside this method the plain name would find the method itself.
void Shell::import_bookmarks(const std::string& source) {
  protocol::to_ui::ImportResult result;
  result.source = source;
  std::optional<ImportSource> from;
  if (source == "edge") from = ImportSource::Edge;
  if (source == "chrome") from = ImportSource::Chrome;
  if (!from) {
    result.error = std::string(protocol::kUnknownImportSourceError);
  } else if (!store) {
    result.error = std::string(protocol::kStoreNotOpenError);
  } else if (auto r = velko::import_bookmarks(*store, *from, profiles_folder(*from))) {
    result.ok = true;
    result.count = *r;
  } else {
    result.error = error_text(r.error());
  }
  // Sent on each path above, so the page that asked also hears of a failure.
  push_to_active(result);
  push_bookmarks_bar();
}

void Shell::shortcut_add(const protocol::from_ui::ShortcutAdd& msg) {
  if (!store) return;
  const std::string url(trim_unicode(msg.url));
  if (url.empty()) return;
  // Only a missing title is replaced by the address; an empty one that was sent is kept.
  const std::string title = msg.title ? *msg.title : url;
  std::optional<std::string_view> keyword;
  // The view points into `msg`, which outlives the store call.
  if (msg.keyword) keyword = *msg.keyword;
  if (auto r = store->add_home_shortcut(url, title, keyword); !r) {
    kLog.warn("shortcut.add", {{"error", r.error()}});
    // The page shows its change at once; told of the refusal, it can undo it and say why.
    push_to_active(protocol::to_ui::ShortcutAddResult{false, error_text(r.error())});
    return;
  }
  reload_if_new_tab();
  push_bookmarks_bar();
}

void Shell::shortcut_remove(int64_t id) {
  if (!store) return;
  if (auto st = store->remove_home_shortcut(id); !st) {
    kLog.warn("shortcut.remove", {{"error", st.error()}});
    // After a failed removal the bar and the page are left as they are.
    return;
  }
  prune_favicons();
  reload_if_new_tab();
  push_bookmarks_bar();
}

void Shell::shortcut_pin_current() {
  const auto active = tabs.active();
  if (!active) return;
  auto tab = tabs.get(*active);
  if (!tab) return;
  auto url = trimmed_http(tab->url);
  if (!url) {
    kLog.debug("shortcut.pin_current: nem HTTP URL", {{"url", std::string(trim_unicode(tab->url))}});
    return;
  }
  if (!store) return;
  // A pinned page gets no keyword. Unlike in shortcut_add, a refusal is only logged, not sent to
  // the page.
  if (auto r = store->add_home_shortcut(*url, tab->title, std::nullopt); !r) {
    kLog.warn("shortcut.pin_current", {{"error", r.error()}});
    return;
  }
  reload_if_new_tab();
  push_bookmarks_bar();
}

void Shell::shortcut_open_keyword(const std::string& keyword) {
  if (!store) return;
  auto found = store->resolve_keyword(keyword);
  if (!found) {
    kLog.warn("shortcut keyword", {{"error", found.error()}});
    return;
  }
  if (!*found) {
    kLog.debug("nincs ilyen gyors jelszó", {{"kw", keyword}});
    return;
  }
  // The first star opens the Result and the second the optional address; the two tests above cover
  // a failed lookup and an unknown keyword, so both are filled here.
  load_url_in_active(**found);
}

void Shell::history_remove(int64_t id) {
  if (store) {
    if (auto r = store->remove_history_entry(id); !r) {
      kLog.warn("history törlés sikertelen", {{"error", r.error()}, {"id", id}});
    }
  }
  // Runs without a store or after a failed deletion too, so the list is pushed again in either
  // case.
  prune_favicons();
  push_history_list();
}

void Shell::history_clear_all() {
  push_to_active(clear_all_answer<protocol::to_ui::HistoryClearResult>(store.get(), &HistoryStore::clear_history));
  prune_favicons();
  push_history_list();
}

}  // namespace velko
