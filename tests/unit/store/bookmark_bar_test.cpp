/*
 * Checks how the bookmark bar's list is built, first from plain vectors and then from a real store
 * in a temporary directory. Bookmarks and shortcuts go in as two separate lists, and one list of
 * URL and title pairs comes out, bookmarks ahead of shortcuts. The last test fills the store
 * through its own methods under a hand-set clock, so the times that decide the order are known. It
 * then damages a row through a second, raw connection to see what the bar still shows.
 */
#include "store/bookmark_bar.h"

#include <gtest/gtest.h>

#include "store_test_util.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

using Items = std::vector<BookmarkBarItem>;

Bookmark bm(int64_t id, std::string url, std::string title, int64_t created) {
  return Bookmark{id, std::move(url), std::move(title), created};
}
HomeShortcut sc(int64_t id, std::string url, std::string title, int64_t created) {
  return HomeShortcut{id, std::move(url), std::move(title), std::nullopt, created, created + 1000};
}

TEST(BookmarkBarItems, OrderFilterAndDeduplication) {
  struct Case {
    const char* what;
    std::vector<Bookmark> bookmarks;  // in the query's order (newest first)
    std::vector<HomeShortcut> shortcuts;
    Items expected;
  };
  // Equal times tell a stable sort from a plain reversal: X, Y, Z all at 7 must stay X, Y, Z,
  // while reversing the newest-first input would give Z, Y, X. In the case with a site in both
  // lists, the shortcut is older (1 against 50) and still loses, because bookmarks are placed
  // first.
  const std::vector<Case> cases = {
      {"bookmarks oldest first, then shortcuts oldest first",
       {bm(1, "https://b2/", "B2", 20), bm(2, "https://b1/", "B1", 10)},
       {sc(3, "https://s2/", "S2", 5), sc(4, "https://s1/", "S1", 1)},
       {{"https://b1/", "B1"}, {"https://b2/", "B2"}, {"https://s1/", "S1"}, {"https://s2/", "S2"}}},
      {"equal times keep the query's order",
       {bm(1, "https://x/", "X", 7), bm(2, "https://y/", "Y", 7), bm(3, "https://z/", "Z", 7)},
       {},
       {{"https://x/", "X"}, {"https://y/", "Y"}, {"https://z/", "Z"}}},
      {"a site that is both is listed once, as the bookmark, whatever the case and spaces",
       {bm(1, "https://Site.example/", "Bookmark", 50)},
       {sc(2, "  HTTPS://site.example/ ", "Shortcut", 1), sc(3, "https://other/", "O", 2)},
       {{"https://Site.example/", "Bookmark"}, {"https://other/", "O"}}},
      {"duplicates inside one list keep the oldest",
       {bm(1, "http://dup/", "new", 9), bm(2, "HTTP://DUP/", "old", 3)},
       {},
       {{"HTTP://DUP/", "old"}}},
      {"only http and https; output untrimmed",
       {bm(1, "velko://localhost/newtab/", "internal", 1), bm(2, "ftp://f/", "ftp", 2),
        bm(3, "javascript:alert(1)", "js", 3), bm(4, "file:///etc/passwd", "file", 4), bm(5, "httpx://h/", "hx", 5),
        bm(6, "http:/one-slash", "bad", 6), bm(7, "\t http://spaced/ ", " Title ", 7), bm(8, "Https://mixed/", "M", 8),
        bm(9, "", "empty", 9)},
       {sc(10, "http://velko.localhost/newtab/", "alias is http", 1), sc(11, "about:blank", "blank", 2)},
       {{"\t http://spaced/ ", " Title "},
        {"Https://mixed/", "M"},
        {"http://velko.localhost/newtab/", "alias is http"}}},
      {"nothing at all", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bookmark_bar_items(c.bookmarks, c.shortcuts), c.expected);
  }
}

// Either argument may be an error instead of a list. It counts as an empty list, so the result has
// no error of its own, even when both fail.
TEST(BookmarkBarItems, AFailedListContributesNothing) {
  const std::vector<Bookmark> bookmarks = {bm(1, "https://b/", "B", 1)};
  const std::vector<HomeShortcut> shortcuts = {sc(2, "https://s/", "S", 1)};
  EXPECT_EQ(bookmark_bar_items(Error("no such table: bookmarks"), shortcuts), (Items{{"https://s/", "S"}}));
  EXPECT_EQ(bookmark_bar_items(bookmarks, Error("broken")), (Items{{"https://b/", "B"}}));
  EXPECT_EQ(bookmark_bar_items(Error("a"), Error("b")), Items{});
}

TEST(BookmarkBar, SettingAndStore) {
  TempDir dir;
  testing::ManualClock clock;
  auto store = HistoryStore::open(dir.path() / "history.sqlite", clock.fn());
  ASSERT_TRUE(store) << store.error().display();
  clock.set(100);
  ASSERT_TRUE((*store)->toggle_bookmark("https://b.example/", "B"));
  // Going back to 50 makes both shortcuts older than the bookmark from time 100. The bar still has
  // to put the bookmark first, so age counts within a list and not across the two.
  clock.set(50);
  ASSERT_TRUE((*store)->add_home_shortcut("https://B.EXAMPLE/", "dup", std::nullopt));
  ASSERT_TRUE((*store)->add_home_shortcut("https://s.example/", "S", "s"));

  // A switched-off bar stays empty although the store has rows, and a null store gives a
  // switched-on bar without items.
  EXPECT_EQ(build_bookmark_bar(false, store->get()), (BookmarkBar{false, {}}));
  EXPECT_EQ(build_bookmark_bar(true, nullptr), (BookmarkBar{true, {}}));
  EXPECT_EQ(build_bookmark_bar(true, store->get()),
            (BookmarkBar{true, {{"https://b.example/", "B"}, {"https://s.example/", "S"}}}));

  // A shortcut row other software broke fails the shortcut list; the bookmarks remain.
  testing::RawDb(dir.path() / "history.sqlite").exec("UPDATE home_shortcuts SET title = x'00' WHERE keyword = 's'");
  EXPECT_EQ(build_bookmark_bar(true, store->get()), (BookmarkBar{true, {{"https://b.example/", "B"}}}));
}

}  // namespace
}  // namespace velko
