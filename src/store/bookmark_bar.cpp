/*
 * Builds the bookmark bar from two stored lists: each is sorted by age and then filtered into one
 * shared result, with a set of normalised URLs removing repeats across both.
 */
#include "store/bookmark_bar.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/text.h"
#include "url/url.h"

namespace velko {

namespace {

// Appends the entries of `rows` (already oldest first) whose trimmed, lower-cased URL is
// a web address not seen before.
template <typename Row>
void append_web_entries(const std::vector<Row>& rows, std::unordered_set<std::string>& seen,
                        std::vector<BookmarkBarItem>& out) {
  for (const Row& row : rows) {
    std::string key = ascii_lower(trim_unicode(row.url));
    if (!url::is_web_url(key)) continue;
    if (!seen.insert(std::move(key)).second) continue;
    out.push_back(BookmarkBarItem{row.url, row.title});
  }
}

template <typename Row>
std::vector<Row> oldest_first(const Result<std::vector<Row>>& rows) {
  if (!rows) return {};
  // The result is const, so a copy is sorted.
  std::vector<Row> sorted = *rows;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Row& a, const Row& b) { return a.created_at < b.created_at; });
  return sorted;
}

}  // namespace

std::vector<BookmarkBarItem> bookmark_bar_items(const Result<std::vector<Bookmark>>& bookmarks,
                                                const Result<std::vector<HomeShortcut>>& shortcuts) {
  std::unordered_set<std::string> seen;
  std::vector<BookmarkBarItem> items;
  // Bookmarks must go first: whichever list adds a URL to `seen` first supplies the title.
  append_web_entries(oldest_first(bookmarks), seen, items);
  append_web_entries(oldest_first(shortcuts), seen, items);
  return items;
}

BookmarkBar build_bookmark_bar(bool enabled, HistoryStore* store) {
  // A hidden bar returns before the store is queried.
  if (!enabled) return BookmarkBar{false, {}};
  if (store == nullptr) return BookmarkBar{true, {}};
  auto bookmarks = store->list_bookmarks();
  auto shortcuts = store->list_home_shortcuts();
  return BookmarkBar{true, bookmark_bar_items(bookmarks, shortcuts)};
}

}  // namespace velko
