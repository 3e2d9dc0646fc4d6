#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "store/history_store.h"

namespace velko {

struct BookmarkBarItem {
  std::string url;
  std::string title;

  bool operator==(const BookmarkBarItem&) const = default;
};

// What the bookmark bar shows: whether it is visible, and its entries in order.
struct BookmarkBar {
  bool visible = false;
  std::vector<BookmarkBarItem> items;

  bool operator==(const BookmarkBar&) const = default;
};

// The bar's entries from the two lists: bookmarks oldest first, then shortcuts oldest
// first (stable, so equal times keep the query's order); web addresses only (http and
// https, after trimming and ASCII lower-casing); a site that is both a bookmark and a
// shortcut appears once, as the bookmark. URL and title stay exactly as stored. A list
// that failed to load contributes nothing.
std::vector<BookmarkBarItem> bookmark_bar_items(const Result<std::vector<Bookmark>>& bookmarks,
                                                const Result<std::vector<HomeShortcut>>& shortcuts);

// The bar for the `bookmark_bar_enabled` setting and the store (null when the store
// could not be opened: the bar is visible and empty).
BookmarkBar build_bookmark_bar(bool enabled, HistoryStore* store);

}  // namespace velko
