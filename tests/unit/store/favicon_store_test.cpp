/*
 * Tests the icon table that shares its database file with the history store. Icons go in by host
 * through put, come back through get, and are removed by prune once no visit, bookmark or shortcut
 * leads to their host. The history store must open the file first, since the icon store adds its
 * table to an existing database and does not create one. A raw connection checks the rows and
 * times directly, and prune is given its URL-to-host rule by the caller, so the tests can change
 * that rule.
 */
#include "store/favicon_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/history_store.h"
#include "store_test_util.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

using testing::ManualClock;
using testing::RawDb;

// The host rule of the tests: whatever follows "://" up to the next '/'; a URL without
// "://" has no icon. The store must take whatever rule it is given.
std::optional<std::string> simple_host(std::string_view url) {
  const size_t start = url.find("://");
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(start + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

// Starts with the 8-byte PNG signature and pads with the fill byte up to size. The size must be at
// least 8, because the unsigned subtraction would wrap below that.
std::string png_bytes(char fill, size_t size = 40) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.append(size - out.size(), fill);
  return out;
}

class FaviconStoreTest : public ::testing::Test {
 protected:
  // The order matters: the first open creates the file, and the second needs it to be there. Both
  // stores get the same clock.
  void SetUp() override {
    auto h = HistoryStore::open(path, clock.fn());
    ASSERT_TRUE(h) << h.error().display();
    history = *h;
    auto f = FaviconStore::open(path, clock.fn());
    ASSERT_TRUE(f) << f.error().display();
    favicons = *f;
  }

  // A failed read and a missing icon both come back as nullopt, but the failed read also fails the
  // test.
  std::optional<std::string> icon(std::string_view host) {
    auto r = favicons->get(host);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::nullopt;
  }

  TempDir dir;
  // Built from dir in its initializer, so dir has to be declared above it.
  std::filesystem::path path = dir.path() / "data" / "history.sqlite";
  ManualClock clock;
  std::shared_ptr<HistoryStore> history;
  std::shared_ptr<FaviconStore> favicons;
};

TEST_F(FaviconStoreTest, PutKeepsTheBytesAndWritesOnlyWhatChanged) {
  EXPECT_EQ(icon("a.example"), std::nullopt);

  // Bytes with NUL and high bytes survive as they are.
  std::string first = png_bytes('\0');
  first += "\xff\x01";
  auto put = favicons->put("a.example", first);
  ASSERT_TRUE(put) << put.error().display();
  // The value inside a successful put tells whether a row was written. It is false when the stored
  // bytes are already the same.
  EXPECT_TRUE(*put);
  EXPECT_EQ(icon("a.example"), first);

  RawDb raw(path);
  // The clock has not been set yet, so this is the time ManualClock starts with.
  EXPECT_EQ(raw.one("SELECT updated_at FROM favicons WHERE host = 'a.example'"), "1700000000");

  // The same icon again, later: nothing is written, not even the time.
  clock.set(1'700'000'500);
  put = favicons->put("a.example", first);
  ASSERT_TRUE(put);
  EXPECT_FALSE(*put);
  EXPECT_EQ(raw.one("SELECT updated_at FROM favicons WHERE host = 'a.example'"), "1700000000");

  // Another icon replaces it.
  const std::string second = png_bytes('x');
  put = favicons->put("a.example", second);
  ASSERT_TRUE(put);
  EXPECT_TRUE(*put);
  EXPECT_EQ(icon("a.example"), second);
  EXPECT_EQ(raw.one("SELECT updated_at FROM favicons WHERE host = 'a.example'"), "1700000500");
  EXPECT_EQ(raw.count("favicons"), 1);

  // Hosts are keys as given: another host is another row.
  EXPECT_EQ(icon("b.example"), std::nullopt);
  // The host is matched by case, so a caller has to bring it into one form before put and get.
  EXPECT_EQ(icon("A.EXAMPLE"), std::nullopt);
}

TEST_F(FaviconStoreTest, PutRefusesWhatCannotBeAnIcon) {
  struct Case {
    std::string host;
    std::string png;
    bool accepted;
  };
  // The size limit is inclusive: exactly kMaxPngBytes is stored, and one byte more is refused. An
  // empty image and an empty host are errors too.
  const Case cases[] = {
      {"a.example", png_bytes('a', FaviconStore::kMaxPngBytes), true},
      {"b.example", png_bytes('b', FaviconStore::kMaxPngBytes + 1), false},
      {"c.example", "", false},
      {"", png_bytes('d'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " / " + std::to_string(c.png.size()));
    auto put = favicons->put(c.host, c.png);
    EXPECT_EQ(bool(put), c.accepted);
    // After a refusal the lookup must still succeed and find nothing, even for the empty host.
    EXPECT_EQ(icon(c.host).has_value(), c.accepted);
  }
  RawDb raw(path);
  EXPECT_EQ(raw.rows("SELECT host FROM favicons"), (std::vector<std::string>{"a.example"}));
}

TEST_F(FaviconStoreTest, PruneKeepsTheIconsOfHostsThatRowsStillUse) {
  ASSERT_TRUE(history->add_visit("https://visited.example/a", "V"));
  ASSERT_TRUE(history->toggle_bookmark("https://marked.example/", "M"));
  ASSERT_TRUE(history->add_home_shortcut("http://short.example:8080/x", "S", std::nullopt));
  // The rule gives no host for this URL, so the visit protects no icon and must not make prune
  // fail.
  ASSERT_TRUE(history->add_visit("about:blank", "no host"));
  for (const char* host : {"visited.example", "marked.example", "short.example:8080", "gone.example", "other"}) {
    ASSERT_TRUE(favicons->put(host, png_bytes(host[0])));
  }

  auto removed = favicons->prune(simple_host);
  ASSERT_TRUE(removed) << removed.error().display();
  // The two removed are "gone.example" and "other", which no row leads to. One visit, one bookmark
  // and one shortcut each keep an icon.
  EXPECT_EQ(*removed, 2u);
  RawDb raw(path);
  EXPECT_EQ(raw.rows("SELECT host FROM favicons ORDER BY host"),
            (std::vector<std::string>{"marked.example", "short.example:8080", "visited.example"}));

  // Rows go, and with them their icons; a second prune finds nothing more.
  ASSERT_TRUE(history->clear_history());
  removed = favicons->prune(simple_host);
  ASSERT_TRUE(removed);
  // Clearing the history leaves bookmarks and shortcuts in place, so just the visited host loses
  // its icon.
  EXPECT_EQ(*removed, 1u);
  ASSERT_TRUE(history->remove_bookmark("https://marked.example/"));
  ASSERT_TRUE(history->remove_home_shortcut_by_url("http://short.example:8080/x"));
  removed = favicons->prune(simple_host);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 2u);
  EXPECT_EQ(raw.count("favicons"), 0);
  removed = favicons->prune(simple_host);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 0u);
}

TEST_F(FaviconStoreTest, PruneUsesTheCallersHostRule) {
  ASSERT_TRUE(history->add_visit("https://www.example/", "W"));
  ASSERT_TRUE(favicons->put("www.example", png_bytes('w')));
  ASSERT_TRUE(favicons->put("example", png_bytes('e')));
  // A rule that takes "www." away keeps the other key.
  auto removed = favicons->prune([](std::string_view url) -> std::optional<std::string> {
    auto host = simple_host(url);
    if (host && host->starts_with("www.")) host->erase(0, 4);
    return host;
  });
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  EXPECT_TRUE(icon("example").has_value());
  EXPECT_FALSE(icon("www.example").has_value());
}

TEST(FaviconStoreOpen, AnOlderProfileGainsTheTableAndKeepsItsRows) {
  TempDir dir;
  const auto path = dir.path() / "history.sqlite";
  {
    // A profile as a version without icons left it.
    auto h = HistoryStore::open(path);
    ASSERT_TRUE(h);
    ASSERT_TRUE((*h)->add_visit("https://a.example/", "A"));
    ASSERT_TRUE((*h)->toggle_bookmark("https://b.example/", "B"));
    ASSERT_TRUE((*h)->add_home_shortcut("https://c.example/", "C", "cc"));
  }
  // Reads the three older tables through a new connection at each call. Sorting by the first
  // column fixes the row order, so the two snapshots can be compared directly.
  auto snapshot = [&] {
    RawDb raw(path);
    std::vector<std::string> all;
    for (const char* t : {"history", "bookmarks", "home_shortcuts"}) {
      auto r = raw.rows(std::string("SELECT * FROM ") + t + " ORDER BY 1");
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  };
  const auto before = snapshot();
  {
    RawDb raw(path);
    // The text is placed after FROM, which lets a condition be passed along with the table name.
    // Zero here proves that the history store does not create the icon table.
    EXPECT_EQ(raw.count("sqlite_master WHERE name = 'favicons'"), 0);
  }

  auto f = FaviconStore::open(path);
  ASSERT_TRUE(f) << f.error().display();
  ASSERT_TRUE((*f)->put("a.example", png_bytes('a')));
  {
    RawDb raw(path);
    // name|declared type|not null|primary key
    EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('favicons')"),
              (std::vector<std::string>{"host|TEXT|1|1", "png|BLOB|1|0", "updated_at|INTEGER|1|0"}));
  }
  EXPECT_EQ(snapshot(), before);

  // Both stores reopen the file as it is now, and the icon is still there.
  f->reset();
  auto h = HistoryStore::open(path);
  ASSERT_TRUE(h) << h.error().display();
  auto listed = (*h)->list_history();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
  auto again = FaviconStore::open(path);
  ASSERT_TRUE(again);
  auto got = (*again)->get("a.example");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, png_bytes('a'));
}

// A missing file is an error, and the check on the path shows that the attempt left no new file
// behind.
TEST(FaviconStoreOpen, NeverMakesADatabaseOfItsOwn) {
  TempDir dir;
  const auto path = dir.path() / "missing" / "history.sqlite";
  auto f = FaviconStore::open(path);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().context(), "history.sqlite megnyitása sikertelen: " + path.string());
  EXPECT_FALSE(std::filesystem::exists(path));

  testing::LogCapture logs;
  // This function takes the directory and not the file. It turns the failure into a null pointer
  // and one warning, so a caller has to be ready for running without icons.
  EXPECT_EQ(open_favicon_store(dir.path() / "missing"), nullptr);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_NE(logs.lines[0].find("WARN"), std::string::npos);
  EXPECT_NE(logs.lines[0].find("favicons tábla megnyitása sikertelen"), std::string::npos) << logs.lines[0];
}

}  // namespace
}  // namespace velko
