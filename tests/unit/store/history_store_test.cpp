/*
 * Checks an SQLite-backed store by calling it and then reading the same file through a second raw
 * connection, or by changing rows there first and watching how the store copes. The fixture tests
 * start on an empty store in a new temporary directory. Time comes from a clock the test sets by
 * hand, so it has to be moved before the call that should record it. Results have two layers: the
 * outer one says whether the operation ran, the inner value what it found or changed. The cases go
 * from opening and schema through visits, bookmarks and shortcuts to mistyped rows and racing
 * threads.
 */
#include "store/history_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

#include "base/text.h"
#include "store_test_util.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

using testing::ManualClock;
using testing::RawDb;

// GoogleTest builds a new fixture object for each test, so no rows carry over. The order of the
// members matters: path is computed from dir, and store, declared last, is released first, before
// the directory object and the clock go away.
class StoreTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use store
  // without checking it for null.
  void SetUp() override { reopen(); }

  void reopen() {
    // Let go of the old store before opening again, so the new one starts from what is in the file
    // and not beside a connection that is still live.
    store.reset();
    // The function shares the clock's counter instead of copying its value, so a later clock.set()
    // reaches a store that is already open.
    auto opened = HistoryStore::open(path, clock.fn());
    ASSERT_TRUE(opened) << opened.error().display();
    store = *opened;
  }

  TempDir dir;
  // Nothing here creates the "data" level; open has to make it.
  std::filesystem::path path = dir.path() / "data" / "history.sqlite";
  ManualClock clock;
  std::shared_ptr<HistoryStore> store;
};

// --- opening ---------------------------------------------------------------------------

TEST_F(StoreTest, OpenCreatesExactSchemaInWalMode) {
  // RawDb opens without the create flag, so a store that never made its file fails here instead of
  // being compared with a new, empty database.
  RawDb raw(path);
  // The name filter hides SQLite's internal objects, such as the automatic indexes behind UNIQUE
  // columns. Ordering by rowid gives the order of creation, so moving a CREATE statement breaks
  // this list as well.
  EXPECT_EQ(raw.rows("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
            (std::vector<std::string>{
                "table|history|history",
                "index|idx_history_visited_at|history",
                "index|idx_history_url|history",
                "table|bookmarks|bookmarks",
                "table|home_shortcuts|home_shortcuts",
                "index|idx_home_shortcuts_keyword|home_shortcuts",
                "index|idx_home_shortcuts_last|home_shortcuts",
            }));
  // name|declared type|not null|primary key
  EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('history')"),
            (std::vector<std::string>{"id|INTEGER|0|1", "url|TEXT|1|0", "title|TEXT|1|0", "visited_at|INTEGER|1|0"}));
  // id reports "not null" as 0 because the flag only reflects a written NOT NULL. An INTEGER
  // PRIMARY KEY is the rowid itself and still never holds NULL.
  EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('bookmarks')"),
            (std::vector<std::string>{"id|INTEGER|0|1", "url|TEXT|1|0", "title|TEXT|1|0", "created_at|INTEGER|1|0"}));
  // Apart from id, keyword is the one nullable column in the three tables. A UNIQUE column in
  // SQLite takes any number of NULLs, which is what lets several shortcuts go without a keyword.
  EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('home_shortcuts')"),
            (std::vector<std::string>{"id|INTEGER|0|1", "url|TEXT|1|0", "title|TEXT|1|0", "keyword|TEXT|0|0",
                                      "created_at|INTEGER|1|0", "last_opened_at|INTEGER|1|0"}));
  // The UNIQUE columns: bookmarks.url, home_shortcuts.url and home_shortcuts.keyword.
  EXPECT_EQ(raw.rows("SELECT m.name || '.' || ii.name FROM sqlite_master m, pragma_index_list(m.name) il, "
                     "pragma_index_info(il.name) ii WHERE m.type = 'table' AND il.origin = 'u' ORDER BY 1"),
            (std::vector<std::string>{"bookmarks.url", "home_shortcuts.keyword", "home_shortcuts.url"}));
  // The stored statement is compared as text because none of the queries above would show the
  // DESC.
  EXPECT_EQ(raw.one("SELECT sql FROM sqlite_master WHERE name = 'idx_history_visited_at'"),
            "CREATE INDEX idx_history_visited_at ON history(visited_at DESC)");
  // WAL mode is recorded in the database file, so this second connection sees what the store
  // chose.
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "wal");
  // AUTOINCREMENT keeps its counter table.
  EXPECT_EQ(raw.count("sqlite_master WHERE name = 'sqlite_sequence'"), 1);
}

// Each table gets a row first, so an open that recreated, rewrote or doubled anything would show
// up in the comparison.
TEST_F(StoreTest, ReopeningChangesNothing) {
  ASSERT_TRUE(store->add_visit("https://a.example/", "A"));
  ASSERT_TRUE(store->toggle_bookmark("https://b.example/", "B"));
  ASSERT_TRUE(store->add_home_shortcut("https://c.example/", "C", "cc"));
  // The raw connection lives only inside the lambda, so none is left open across the reopen calls.
  auto snapshot = [&] {
    RawDb raw(path);
    std::vector<std::string> all = raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // sqlite_sequence is included because a counter that was reset would not show in the rows
    // themselves, only later as a reused id.
    for (const char* t : {"history", "bookmarks", "home_shortcuts", "sqlite_sequence"}) {
      auto r = raw.rows(std::string("SELECT * FROM ") + t + " ORDER BY 1");
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  };
  const auto before = snapshot();
  clock.set(1'800'000'000);  // a reopen much later must not touch any timestamp either
  // Two rounds, so that a change an open leaves for the next one to make is caught too.
  reopen();
  reopen();
  EXPECT_EQ(snapshot(), before);
}

// Uses no fixture, since these paths must fail to open. Each failure has to give the same context
// text with the full path, plus exactly one cause beneath it.
TEST(StoreOpen, FailuresNameTheFile) {
  TempDir dir;
  // A directory where the file should be.
  const auto as_dir = dir.path() / "a" / "history.sqlite";
  std::filesystem::create_directories(as_dir);
  // A file that is not a database.
  const auto not_db = dir.path() / "b" / "history.sqlite";
  std::filesystem::create_directories(not_db.parent_path());
  // The temporary stream is closed at the end of the statement, so all 4096 bytes are in the file
  // before open reads it. The same size is expected at the end.
  std::ofstream(not_db) << std::string(4096, 'x');
  // A parent that cannot be created because a file is in the way.
  std::ofstream(dir.path() / "c") << "file";
  const auto blocked = dir.path() / "c" / "history.sqlite";

  for (const auto& p : {as_dir, not_db, blocked}) {
    SCOPED_TRACE(p.string());
    auto r = HistoryStore::open(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().context(), "history.sqlite megnyitása sikertelen: " + p.string());
    ASSERT_EQ(r.error().causes().size(), 1u);
    // The cause only has to say something; its wording is left open because the three paths fail
    // for different reasons.
    EXPECT_FALSE(r.error().causes()[0].empty());
  }
  // The file that is not a database is left as it was.
  EXPECT_EQ(std::filesystem::file_size(not_db), 4096u);
}

// open_profile_store takes the directory and adds the file name itself. It turns a failed open
// into a null pointer and one warning, so callers have to be ready to run without a store.
TEST(StoreOpen, ProfileStoreIsOptional) {
  TempDir dir;
  {
    // The block ends this capture before the next one starts. There is a single log sink and the
    // destructor clears it, so captures that overlap would cut each other off.
    testing::LogCapture logs;
    auto store = open_profile_store(dir.path() / "data");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->path(), dir.path() / "data" / "history.sqlite");
    EXPECT_TRUE(logs.lines.empty());
  }
  // A directory under the file's name is enough to make the open fail.
  std::filesystem::create_directories(dir.path() / "broken" / "history.sqlite");
  testing::LogCapture logs;
  EXPECT_EQ(open_profile_store(dir.path() / "broken"), nullptr);
  // Fatal, because the next lines read element 0.
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_NE(logs.lines[0].find("WARN"), std::string::npos);
  // The expected text stops after the path and ": ", where the cause begins, so the test does not
  // depend on how the cause is worded.
  EXPECT_NE(logs.lines[0].find("history.sqlite megnyitása sikertelen — history kikapcsolva error=\"history.sqlite "
                               "megnyitása sikertelen: " +
                               (dir.path() / "broken" / "history.sqlite").string() + ": "),
            std::string::npos)
      << logs.lines[0];
}

TEST(StoreOpen, CreatesMissingParents) {
  TempDir dir;
  // Two levels are missing, so creating just the last directory would not be enough.
  const auto p = dir.path() / "x" / "y" / "history.sqlite";
  auto r = HistoryStore::open(p);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(std::filesystem::is_regular_file(p));
}

// --- history ---------------------------------------------------------------------------

TEST_F(StoreTest, ListHistoryReturnsTheNewest2000) {
  // Each visit gets its own second, so the order by time has no ties. The list holds 2000 of the
  // 2500, which drops numbers 0 to 499 and makes number 500 the last one returned.
  for (int i = 0; i < 2500; ++i) {
    clock.set(1'000'000 + i);
    ASSERT_TRUE(store->add_visit("https://e.example/" + std::to_string(i), "t" + std::to_string(i)));
  }
  auto list = store->list_history();
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 2000u);
  EXPECT_EQ(list->front().url, "https://e.example/2499");
  EXPECT_EQ(list->front().visited_at, 1'000'000 + 2499);
  EXPECT_EQ(list->back().url, "https://e.example/500");
  // Strictly greater is right here because no two visits share a second; with equal times this
  // check would fail.
  for (size_t i = 1; i < list->size(); ++i) ASSERT_GT((*list)[i - 1].visited_at, (*list)[i].visited_at);
}

TEST_F(StoreTest, VisitsAreStoredExactlyAndRemovedById) {
  // All visits fall in the same second, so their position in the list tells nothing and the rows
  // are looked up by id below.
  clock.set(42);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://a.example/", "Plain"},
      {"  https://a.example/  ", "  untrimmed  "},  // the store neither trims nor checks
      {"https://a.example/", ""},                   // an empty title is text, not NULL
      {"https://ékezet.example/ő", "Árvíztűrő tükörfúrógép"},
      {"not a url", "x"},
  };
  std::vector<int64_t> ids;
  for (const auto& [url, title] : cases) {
    auto id = store->add_visit(url, title);
    ASSERT_TRUE(id) << id.error().display();
    ids.push_back(*id);
  }
  // A default string_view has no data pointer at all; it must still bind as empty text.
  auto empty_view = store->add_visit("https://empty.example/", std::string_view{});
  ASSERT_TRUE(empty_view) << empty_view.error().display();

  auto list = store->list_history();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    auto it = std::find_if(list->begin(), list->end(), [&](const HistoryEntry& e) { return e.id == ids[i]; });
    ASSERT_NE(it, list->end());
    EXPECT_EQ(it->url, cases[i].first);
    EXPECT_EQ(it->title, cases[i].second);
    EXPECT_EQ(it->visited_at, 42);
  }

  auto removed = store->remove_history_entry(ids[0]);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  removed = store->remove_history_entry(ids[0]);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0u);  // deleting a missing row is not an error
  auto cleared = store->clear_history();
  ASSERT_TRUE(cleared);
  // Six rows went in and one was removed by id, which leaves five, the same number as
  // cases.size().
  EXPECT_EQ(*cleared, cases.size());
  EXPECT_TRUE(store->list_history()->empty());
}

TEST_F(StoreTest, VisitTitleChangesRenameTheRowInPlace) {
  clock.set(100);
  auto first = store->add_visit("https://a.example/", "Első");
  clock.set(200);
  auto second = store->add_visit("https://b.example/", "Második");
  ASSERT_TRUE(first && second);
  // The clock moves on before the renames. If a rename stamped the row with the current time, the
  // first visit would show 300 instead of 100 and jump ahead of the second.
  clock.set(300);
  // Stands for a page that keeps changing its title: 300 updates must leave a single row, holding
  // the last text, number 299.
  for (int i = 0; i < 300; ++i) {
    auto changed = store->set_visit_title(*first, "cím " + std::to_string(i));
    ASSERT_TRUE(changed) << changed.error().display();
    EXPECT_EQ(*changed, 1u);
  }
  auto list = store->list_history();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);  // no row added
  EXPECT_EQ(list->at(0).id, *second);
  EXPECT_EQ(list->at(0).title, "Második");
  EXPECT_EQ(list->at(1).id, *first);  // its place and time stay
  EXPECT_EQ(list->at(1).title, "cím 299");
  EXPECT_EQ(list->at(1).visited_at, 100);
  EXPECT_EQ(list->at(1).url, "https://a.example/");

  ASSERT_TRUE(store->remove_history_entry(*first));
  // Renaming only updates. The id no longer matches a row, so the call succeeds with a count of 0
  // and must not bring the visit back.
  auto gone = store->set_visit_title(*first, "újra");
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 0u);  // a removed row stays removed
  EXPECT_EQ(store->list_history()->size(), 1u);
}

TEST_F(StoreTest, ClockBefore1970CountsAsZero) {
  clock.set(-1000);
  ASSERT_TRUE(store->add_visit("https://a.example/", "A"));
  EXPECT_EQ(store->list_history()->front().visited_at, 0);
}

// --- bookmarks -------------------------------------------------------------------------

TEST_F(StoreTest, ToggleBookmarkTwiceRemovesThenRecreates) {
  clock.set(100);
  // The returned flag is the state after the call: true when the URL is now bookmarked, false when
  // the call removed it.
  auto on = store->toggle_bookmark("https://a.example/", "A");
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
  // Copied on purpose: the list is a temporary that is gone after this statement, and first is
  // needed again further down.
  const Bookmark first = store->list_bookmarks()->at(0);
  EXPECT_EQ(first.url, "https://a.example/");
  EXPECT_EQ(first.title, "A");
  EXPECT_EQ(first.created_at, 100);

  // Only the URL decides whether the bookmark exists, so a different title still removes it.
  auto off = store->toggle_bookmark("https://a.example/", "ignored");
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_TRUE(store->list_bookmarks()->empty());

  clock.set(200);
  ASSERT_TRUE(*store->toggle_bookmark("https://a.example/", "A2"));
  const Bookmark again = store->list_bookmarks()->at(0);
  // The table was empty in between, so plain rowid numbering would give the same id again. A new
  // id is required, so that one kept from before cannot point at a different bookmark.
  EXPECT_NE(again.id, first.id);
  EXPECT_EQ(again.created_at, 200);
  EXPECT_EQ(again.title, "A2");

  // URLs match exactly and case-sensitively.
  EXPECT_TRUE(*store->toggle_bookmark("https://A.example/", "other case"));
  EXPECT_EQ(store->list_bookmarks()->size(), 2u);
}

TEST_F(StoreTest, BookmarksListNewestFirstAndRemoveExactly) {
  for (int i = 0; i < 3; ++i) {
    clock.set(10 + i);
    ASSERT_TRUE(store->toggle_bookmark("https://b.example/" + std::to_string(i), "B"));
  }
  auto list = store->list_bookmarks();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].url, "https://b.example/2");
  EXPECT_EQ((*list)[2].url, "https://b.example/0");

  // A trailing slash or another letter case makes a different URL, so both calls succeed and
  // remove nothing. The exact text removes one of the three, and two are left for clear_bookmarks.
  EXPECT_EQ(*store->remove_bookmark("https://b.example/1/"), 0u);
  EXPECT_EQ(*store->remove_bookmark("https://B.example/1"), 0u);
  EXPECT_EQ(*store->remove_bookmark("https://b.example/1"), 1u);
  EXPECT_EQ(*store->clear_bookmarks(), 2u);
  EXPECT_EQ(*store->clear_bookmarks(), 0u);
}

TEST_F(StoreTest, InsertBookmarkIfAbsentKeepsExistingRow) {
  clock.set(5);
  ASSERT_TRUE(*store->toggle_bookmark("https://a.example/", "Mine"));
  clock.set(6);
  // Unlike toggling, this call never removes: an existing URL gives false and keeps its own title
  // and time. The raw read below shows "Mine" still at 5, and only the new row at 6.
  auto added = store->insert_bookmark_if_absent("https://a.example/", "Theirs");
  ASSERT_TRUE(added);
  EXPECT_FALSE(*added);
  added = store->insert_bookmark_if_absent("https://b.example/", "New");
  ASSERT_TRUE(added);
  EXPECT_TRUE(*added);
  RawDb raw(path);
  EXPECT_EQ(raw.rows("SELECT url, title, created_at FROM bookmarks ORDER BY id"),
            (std::vector<std::string>{"https://a.example/|Mine|5", "https://b.example/|New|6"}));
}

// --- home shortcuts --------------------------------------------------------------------

TEST_F(StoreTest, ShortcutKeywordRules) {
  // The steps share one store and build on each other, so their order matters. "NEWS" is refused
  // for c.example only because a.example took "news" in the first step, and a.example may later
  // change to "NEWS" because the keyword is its own.
  struct Step {
    const char* what;
    std::string url;
    std::optional<std::string> keyword;
    bool ok;
    std::optional<std::string> stored;  // keyword of `url` afterwards (when ok)
  };
  const std::vector<Step> steps = {
      {"spaces around are trimmed", "https://a.example/", "  news\t", true, "news"},
      {"Unicode white space is trimmed too", "https://b.example/", "\u00a0mail\u3000", true, "mail"},
      {"another URL, other case, is taken", "https://c.example/", "NEWS", false, {}},
      {"another URL, same text, is taken", "https://c.example/", " news ", false, {}},
      {"same URL in upper case replaces", "https://a.example/", "NEWS", true, "NEWS"},
      {"only spaces is no keyword", "https://c.example/", "   ", true, std::nullopt},
      {"empty is no keyword", "https://d.example/", "", true, std::nullopt},
      {"two URLs without keyword coexist", "https://e.example/", std::nullopt, true, std::nullopt},
      {"non-ASCII letters are compared exactly", "https://f.example/", "ÁRVÍZ", true, "ÁRVÍZ"},
      {"lower() folds ASCII only", "https://g.example/", "árvíz", true, "árvíz"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const int64_t before = RawDb(path).count("home_shortcuts");
    // The view points into the steps vector, which outlives the call. A missing keyword stays an
    // empty optional, so it is tested separately from an empty string.
    std::optional<std::string_view> kw;
    if (s.keyword) kw = *s.keyword;
    auto r = store->add_home_shortcut(s.url, "T", kw);
    ASSERT_EQ(r.ok(), s.ok);
    if (!s.ok) {
      // The message shows the keyword as typed, apart from trimming: " news " is reported as
      // "news", and "NEWS" keeps its capitals.
      EXPECT_EQ(r.error().display(),
                "Ez a kulcsszó már foglalt másik URL-hez: " + std::string(trim_unicode(*s.keyword)));
      EXPECT_EQ(RawDb(path).count("home_shortcuts"), before);  // nothing written
      continue;
    }
    // coalesce makes a missing keyword readable as NULL, while a stored empty string would come
    // back as empty text and fail. The difference counts, since UNIQUE would let only one shortcut
    // hold ''.
    EXPECT_EQ(RawDb(path).one("SELECT coalesce(keyword, 'NULL') FROM home_shortcuts WHERE url = '" + s.url + "'"),
              s.stored.value_or("NULL"));
  }
}

TEST_F(StoreTest, ShortcutUpdateKeepsIdAndCreatedAt) {
  clock.set(1000);
  auto id = store->add_home_shortcut("https://a.example/", "Old", "kw");
  ASSERT_TRUE(id);
  clock.set(2000);
  auto again = store->add_home_shortcut("https://a.example/", "New", std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  auto list = store->list_home_shortcuts();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // Adding a known URL updates its row. The id and the creation time 1000 stay, the title and the
  // last opening time 2000 are new, and passing no keyword clears "kw" instead of keeping it.
  EXPECT_EQ(list->front(), (HomeShortcut{*id, "https://a.example/", "New", std::nullopt, 1000, 2000}));
}

TEST_F(StoreTest, ShortcutsListMostRecentlyOpenedFirst) {
  // The times 10, 30 and 20 are out of step with the order of insertion, so sorting by id in
  // either direction would not give the expected b, c, a.
  clock.set(10);
  ASSERT_TRUE(store->add_home_shortcut("https://a.example/", "A", std::nullopt));
  clock.set(30);
  ASSERT_TRUE(store->add_home_shortcut("https://b.example/", "B", "b"));
  clock.set(20);
  ASSERT_TRUE(store->add_home_shortcut("https://c.example/", "C", std::nullopt));
  auto list = store->list_home_shortcuts();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].url, "https://b.example/");
  EXPECT_EQ((*list)[0].keyword, std::optional<std::string>("b"));
  EXPECT_EQ((*list)[1].url, "https://c.example/");
  EXPECT_EQ((*list)[2].url, "https://a.example/");

  ASSERT_TRUE(store->remove_home_shortcut((*list)[0].id));
  ASSERT_TRUE(store->remove_home_shortcut(999999));  // missing id: not an error
  EXPECT_EQ(*store->remove_home_shortcut_by_url("https://C.example/"), 0u);
  EXPECT_EQ(*store->remove_home_shortcut_by_url("https://c.example/"), 1u);
  // b went by id and c by its exact URL, so only a is left.
  EXPECT_EQ(store->list_home_shortcuts()->size(), 1u);
}

TEST_F(StoreTest, ResolveKeyword) {
  clock.set(100);
  ASSERT_TRUE(store->add_home_shortcut("velko://localhost/settings/", "S", "Beállít"));
  ASSERT_TRUE(store->add_home_shortcut("https://b.example/", "B", "bee"));
  struct Case {
    std::string keyword;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"BEállít", "velko://localhost/settings/"},  // ASCII letters fold, others compare exactly
      {"  bee \n", "https://b.example/"},
      {"BEE", "https://b.example/"},
      {"beállít", "velko://localhost/settings/"},
      {"BEÁLLÍT", std::nullopt},  // lower() leaves non-ASCII letters alone
      {"nope", std::nullopt},
      {"", std::nullopt},
  };
  // Each case gets its own second, from 201 to 207, all later than the 100 the rows start with. A
  // stamp found in the table can therefore come only from the case being run.
  int64_t t = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    clock.set(++t);
    const auto before = RawDb(path).rows("SELECT url, last_opened_at FROM home_shortcuts ORDER BY id");
    auto r = store->resolve_keyword(c.keyword);
    ASSERT_TRUE(r) << r.error().display();
    // An unknown keyword is a successful call with an empty optional, not an error.
    EXPECT_EQ(*r, c.url);
    const auto after = RawDb(path).rows("SELECT url, last_opened_at FROM home_shortcuts ORDER BY id");
    if (!c.url) {
      EXPECT_EQ(after, before);  // nothing changes when nothing is found
    } else {
      EXPECT_EQ(RawDb(path).one("SELECT last_opened_at FROM home_shortcuts WHERE url = '" + *c.url + "'"),
                std::to_string(t));
      // Exactly one row may carry this second, which shows that resolving did not also stamp the
      // other shortcut.
      EXPECT_EQ(RawDb(path).one("SELECT count(*) FROM home_shortcuts WHERE last_opened_at = " + std::to_string(t)),
                "1");
    }
  }
}

TEST_F(StoreTest, TouchMatchesTheUrlExactly) {
  clock.set(100);
  ASSERT_TRUE(store->add_home_shortcut("https://a.example", "A", std::nullopt));
  clock.set(500);
  // These two calls succeed although they match nothing, so only the unchanged time of 100 shows
  // that a trailing slash or a capital letter was not treated as the same URL.
  ASSERT_TRUE(store->touch_home_shortcut("https://a.example/"));
  ASSERT_TRUE(store->touch_home_shortcut("https://A.example"));
  EXPECT_EQ(store->list_home_shortcuts()->front().last_opened_at, 100);
  ASSERT_TRUE(store->touch_home_shortcut("https://a.example"));
  EXPECT_EQ(store->list_home_shortcuts()->front().last_opened_at, 500);
}

TEST_F(StoreTest, PruneBoundaryAndHugeSpans) {
  const int64_t now = 1'700'000'000;
  // 90 days are 7'776'000 seconds, so the cutoff is 1'692'224'000. A shortcut last opened exactly
  // then is kept; one second earlier it is removed.
  const int64_t cutoff = now - 90 * 86400;
  const int64_t min = std::numeric_limits<int64_t>::min();
  // This many days come to 55'807 seconds less than the int64 maximum. Subtracted from now, they
  // give a cutoff still about 1.7 billion above the minimum, so the row at min is removed while 0
  // and now stay.
  const uint64_t largest_fitting = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 86400);
  struct Case {
    uint64_t days;
    std::vector<int64_t> opened;  // last_opened_at of the shortcuts before pruning
    std::vector<int64_t> kept;
  };
  // Zero days puts the cutoff at now itself, so now and later times stay. In the last case the
  // seconds come to 111'616 less than 2^64. Read as a signed number that is -111'616, which would
  // move the cutoff past now and delete all three rows; the expected result is that nothing goes.
  const std::vector<Case> cases = {
      {90, {cutoff - 1, cutoff, cutoff + 1, now}, {cutoff, cutoff + 1, now}},
      {0, {now - 1, now, now + 5}, {now, now + 5}},
      // The largest span that fits still computes a real (very early) cutoff.
      {largest_fitting, {min, 0, now}, {0, now}},
      // Spans whose seconds leave the signed 64-bit range prune nothing rather than wrap.
      {largest_fitting + 1, {min, 0, now}, {min, 0, now}},
      {std::numeric_limits<uint64_t>::max(), {min, 0, now}, {min, 0, now}},
      {(uint64_t{1} << 63) / 86400 * 2, {min, 0, now}, {min, 0, now}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    // Each raw statement commits on its own, so this open connection holds no write lock when the
    // store prunes.
    RawDb raw(path);
    raw.exec("DELETE FROM home_shortcuts");
    // Written behind the store's back, so last_opened_at can take values the clock is not set to,
    // down to the int64 minimum. The index keeps the URLs apart, as the column is UNIQUE.
    for (size_t i = 0; i < c.opened.size(); ++i) {
      raw.exec("INSERT INTO home_shortcuts (url, title, created_at, last_opened_at) VALUES ('https://" +
               std::to_string(i) + ".example/', 't', 0, " + std::to_string(c.opened[i]) + ")");
    }
    clock.set(now);
    auto removed = store->prune_home_shortcuts(c.days);
    ASSERT_TRUE(removed) << removed.error().display();
    EXPECT_EQ(*removed, c.opened.size() - c.kept.size());
    std::vector<std::string> expected;
    for (int64_t k : c.kept) expected.push_back(std::to_string(k));
    // The query sorts by number, so the kept lists above have to be written in ascending order.
    EXPECT_EQ(raw.rows("SELECT last_opened_at FROM home_shortcuts ORDER BY last_opened_at"), expected);
  }
}

// --- rows changed by other software ----------------------------------------------------

TEST_F(StoreTest, MistypedRowsAreSkippedOrFailTheShortcutList) {
  // One sound row per table, to show that the bad rows beside it do not take it along.
  ASSERT_TRUE(store->add_visit("https://good.example/", "Good"));
  ASSERT_TRUE(store->toggle_bookmark("https://good.example/", "Good"));
  ASSERT_TRUE(store->add_home_shortcut("https://good.example/", "Good", std::nullopt));
  {
    RawDb raw(path);
    // Each row breaks one column's type: text in an integer column, a blob or a number
    // where text belongs, bytes that are not UTF-8.
    raw.exec("INSERT INTO history (url, title, visited_at) VALUES ('https://a/', 't', 'yesterday')");
    // SQLite accepts these rows because a declared column type is only a preference: a blob stays
    // a blob, and 2.5 stays a real number since it cannot become an integer without loss.
    raw.exec("INSERT INTO history (url, title, visited_at) VALUES (x'00ff', 't', 1)");
    raw.exec("INSERT INTO history (url, title, visited_at) VALUES ('https://c/', CAST(x'c328' AS TEXT), 2)");
    raw.exec("INSERT INTO history (url, title, visited_at) VALUES ('https://d/', 't', 2.5)");
    raw.exec("INSERT INTO bookmarks (url, title, created_at) VALUES ('https://a/', x'01', 1)");
    raw.exec("INSERT INTO bookmarks (url, title, created_at) VALUES ('https://b/', 't', 'soon')");
  }
  auto history = store->list_history();
  ASSERT_TRUE(history) << history.error().display();
  // The four bad visits are left out and the call still succeeds; the two bad bookmarks below are
  // treated the same way.
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().url, "https://good.example/");
  auto bookmarks = store->list_bookmarks();
  ASSERT_TRUE(bookmarks) << bookmarks.error().display();
  ASSERT_EQ(bookmarks->size(), 1u);
  EXPECT_EQ(bookmarks->front().url, "https://good.example/");

  // The list works before anything is broken, so the failures below come from the changed column.
  ASSERT_TRUE(store->list_home_shortcuts());
  for (const char* bad : {"UPDATE home_shortcuts SET keyword = x'6b77'", "UPDATE home_shortcuts SET title = x'00'",
                          "UPDATE home_shortcuts SET created_at = 'x'"}) {
    SCOPED_TRACE(bad);
    RawDb raw(path);
    // Each round starts again from one valid row and spoils a single column. Here one bad row
    // fails the whole list, unlike history and bookmarks, where it is skipped.
    raw.exec("DELETE FROM home_shortcuts");
    raw.exec("INSERT INTO home_shortcuts (url, title, created_at, last_opened_at) VALUES ('https://s/', 't', 1, 1)");
    raw.exec(bad);
    auto list = store->list_home_shortcuts();
    ASSERT_FALSE(list);
    EXPECT_FALSE(list.error().display().empty());
  }
}

TEST_F(StoreTest, OperationsReportSqliteErrors) {
  // The table disappears while the store is open. SQLite's own message has to arrive unchanged,
  // with no context in front, from reading and from writing alike.
  RawDb(path).exec("DROP TABLE bookmarks");
  auto r = store->list_bookmarks();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "no such table: bookmarks");
  auto t = store->toggle_bookmark("https://a/", "A");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().display(), "no such table: bookmarks");
}

// --- sharing -------------------------------------------------------------------------

// Threads race to give the same keyword, in different letter case, to different URLs.
// The check and the insert run under one hold of the store's lock, so exactly one wins
// each round; with the two statements interleaved, several would.
TEST_F(StoreTest, KeywordCheckAndInsertDoNotInterleave) {
  // Each thread takes the variant at its own index, so this must not exceed the size of variants.
  constexpr int kThreads = 4;
  const std::vector<std::string> variants = {"key", "KEY", "Key", "kEy"};
  // The round number is part of both the URL and the keyword, so threads compete within their
  // round and never with rows from earlier ones.
  for (int round = 0; round < 1000; ++round) {
    std::atomic<int> ok{0};
    // Holds the threads back until all four exist, so they reach the store at nearly the same
    // moment.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // i is copied because the loop goes on changing it. The rest is captured by reference, which
      // works because all threads are joined before the round's variables go away.
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        auto r = store->add_home_shortcut("https://" + std::to_string(round) + "-" + std::to_string(i) + ".example/",
                                          "T", variants[i] + std::to_string(round));
        if (r) ++ok;
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_EQ(ok.load(), 1) << "round " << round;
  }
  // One row per round also shows that the three losing calls left nothing behind.
  EXPECT_EQ(RawDb(path).count("home_shortcuts"), 1000);
}

TEST_F(StoreTest, ConcurrentWritersAllLand) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  // The threads only count; the check is made once, after they are joined.
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < kEach; ++j) {
        if (!store->add_visit("https://t" + std::to_string(i) + ".example/" + std::to_string(j), "t")) ++failures;
        // Every tenth write is followed by a full read, 20 per thread, so reads and writes
        // overlap. In the end 4 x 200 = 800 visits must be there.
        if (j % 10 == 0 && !store->list_history()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(RawDb(path).count("history"), kThreads * kEach);
}

}  // namespace
}  // namespace velko
