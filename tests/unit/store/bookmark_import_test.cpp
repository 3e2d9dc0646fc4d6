/*
 * Follows a browser bookmark import from the file's text to the rows in the store. The lower steps
 * are tested alone first: parsing strictly, walking the tree for web links, ranking profile names
 * and finding the profile files. The fixture then runs the whole import against a store in a
 * temporary directory, with profile folders written by the helpers at the top. Results are read
 * back through a separate raw connection, and captured log lines show what was reported on the
 * way. A profile that fails is recorded and passed over, and the run as a whole fails when no web
 * link was found and some profile failed, or when there was no profile file at all.
 */
#include "store/bookmark_import.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "store_test_util.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

namespace stdfs = std::filesystem;
using testing::LogCapture;
using testing::RawDb;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the code
// under test sees the full file. Binary mode keeps the bytes as given, which the profile with an
// invalid byte relies on.
void write(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Name and URL pass through json::quote, so they may hold characters that JSON must escape.
std::string link(const std::string& name, const std::string& url) {
  return R"({"date_added":"13300000000000000","guid":"g","id":"5","name":)" + json::quote(name) +
         R"(,"type":"url","url":)" + json::quote(url) + "}";
}
// The children are JSON text already and are joined unchecked, which lets a test plant a malformed
// node deep in the tree. With no children the array is simply empty.
std::string folder(const std::string& name, const std::vector<std::string>& children) {
  std::string out = R"({"children":[)";
  for (size_t i = 0; i < children.size(); ++i) out += (i ? "," : "") + children[i];
  return out + R"(],"date_modified":"0","id":"1","name":)" + json::quote(name) + R"(,"type":"folder"})";
}
// A file shaped like the ones those browsers write, with the usual extra members.
std::string bookmarks_file(const std::string& bar, const std::string& other = folder("Other", {}),
                           const std::string& synced = folder("Mobile", {})) {
  return R"({"checksum":"abc","roots":{"bookmark_bar":)" + bar + R"(,"other":)" + other + R"(,"synced":)" + synced +
         R"(},"sync_metadata":"xyz","version":1})";
}

// --- the file -------------------------------------------------------------------------

TEST(BookmarksFileParse, StrictShape) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  // The parser judges shape and not link targets: a url node whose URL is just "u" passes, and an
  // empty roots object passes too. One bad node at any depth rejects the whole file. The truncated
  // case keeps 60 characters, which ends the text right after {"dat, inside the first key of the
  // first link.
  const std::vector<Case> cases = {
      {"typical file", bookmarks_file(folder("Bar", {link("A", "https://a/")})), true},
      {"no roots at all", R"({"version":1})", false},
      {"roots null", R"({"roots":null})", false},
      {"roots an array", R"({"roots":[]})", false},
      {"roots empty", R"({"roots":{}})", true},
      {"top level an array", R"([{"roots":{}}])", false},
      {"node without type", R"({"roots":{"x":{"name":"a","url":"https://a/"}}})", false},
      {"node of another type", R"({"roots":{"x":{"type":"separator"}}})", false},
      {"type not a string", R"({"roots":{"x":{"type":1,"children":[]}}})", false},
      {"type in other case", R"({"roots":{"x":{"type":"URL","name":"a","url":"https://a/"}}})", false},
      {"url node without name", R"({"roots":{"x":{"type":"url","url":"https://a/"}}})", false},
      {"url node without url", R"({"roots":{"x":{"type":"url","name":"a"}}})", false},
      {"name not a string", R"({"roots":{"x":{"type":"url","name":null,"url":"https://a/"}}})", false},
      {"folder without children", R"({"roots":{"x":{"type":"folder","name":"f"}}})", false},
      {"children not an array", R"({"roots":{"x":{"type":"folder","children":{}}}})", false},
      {"a bad node deep inside", bookmarks_file(folder("Bar", {folder("F", {R"({"type":"url","name":"n"})"})})), false},
      {"a node that is not an object", R"({"roots":{"x":{"type":"folder","children":[1]}}})", false},
      {"folder without a name is fine", R"({"roots":{"x":{"type":"folder","children":[]}}})", true},
      {"url node with extra members", R"({"roots":{"x":{"type":"url","name":"a","url":"u","meta_info":{"k":[1]}}}})",
       true},
      {"repeated roots", R"({"roots":{},"roots":{}})", false},
      {"repeated type", R"({"roots":{"x":{"type":"folder","type":"url","children":[]}}})", false},
      {"truncated", bookmarks_file(folder("Bar", {link("A", "https://a/")})).substr(0, 60), false},
      {"trailing garbage", R"({"roots":{}} x)", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_bookmarks_file(c.text);
    // The error text is printed just when there is an error, since a successful result has none to
    // show.
    EXPECT_EQ(r.ok(), c.ok) << (r ? "" : r.error().display());
  }
}

TEST(BookmarksFileParse, WalkIsDepthFirstAndKeepsOnlyWebLinks) {
  const std::string text = bookmarks_file(
      folder("Bar",
             {link("A", "https://a/"),
              folder("F", {link("B", "http://b/"), folder("G", {link("C", "https://c/")}), link("D", "https://d/")}),
              link("js", "javascript:alert(1)"), link("chrome", "chrome://settings/"), link("edge", "edge://flags/"),
              link("file", "file:///home/u/x.html"), link("upper", "HTTPS://upper/"), link("mixed", "Http://mixed/"),
              link("ftp", "ftp://f/"), link("spaced", " https://spaced/"), link("E", "https://a/")}),
      folder("Other", {link("O", "https://o/"), folder("Empty", {})}));
  auto file = parse_bookmarks_file(text);
  ASSERT_TRUE(file) << file.error().display();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"https://a/", "A"}, {"http://b/", "B"},  {"https://c/", "C"},
      {"https://d/", "D"}, {"https://a/", "E"},  // repeats are collected; the import de-duplicates
      {"https://o/", "O"},
  };
  EXPECT_EQ(collect_web_bookmarks(*file), expected);
}

// --- profiles -------------------------------------------------------------------------

TEST(ProfileDiscovery, SortKey) {
  // A number after "Profile " is the key, with leading zeros and one plus sign allowed. Names that
  // do not fit get 4294967295, the largest 32-bit value, so they sort last. A number too large for
  // 32 bits lands on that same key, which a real "Profile 4294967295" shares as well.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"Default", 0},
      {"Profile 1", 1},
      {"Profile 10", 10},
      {"Profile 007", 7},
      {"Profile +3", 3},
      {"Profile 4294967295", 4294967295u},
      {"Profile 4294967296", 4294967295u},
      {"Profile -1", 4294967295u},
      {"Profile ", 4294967295u},
      {"Profile +", 4294967295u},
      {"Profile 1a", 4294967295u},
      {"Profile  1", 4294967295u},
      {"Guest Profile", 4294967295u},
      {"default", 4294967295u},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(profile_sort_key(name), key) << name;
}

TEST(ProfileDiscovery, WhichDirectoriesCountAndTheirOrder) {
  TempDir dir;
  const auto& root = dir.path();
  const std::string ok = bookmarks_file(folder("Bar", {}));
  // Four of these must be left out although each has a valid file: "System Profile", "Guest
  // Profile", "profile 3" and "Defaults". "Profile Work" has no number but does count, and its key
  // puts it at the end. The names are created out of order, so the sorted result cannot come from
  // creation order.
  for (const char* p : {"Profile 10", "Profile 2", "Default", "Profile Work", "Profile 02", "Profile +2",
                        "System Profile", "Guest Profile", "profile 3", "Defaults"}) {
    write(root / p / "Bookmarks", ok);
  }
  stdfs::create_directories(root / "Profile 4" / "Bookmarks");  // a directory of that name does not count
  stdfs::create_directories(root / "Profile 5");                // no Bookmarks file
  write(root / "Profile 6", "a file, not a directory");
  stdfs::create_directories(root / "Profile 7");
  stdfs::create_symlink(root / "missing", root / "Profile 7" / "Bookmarks");  // dangling link

  std::vector<std::string> names;
  for (const auto& p : find_profile_bookmark_files(root)) {
    // The search returns the path of the Bookmarks file itself, so the profile's name is that of
    // its parent directory.
    EXPECT_EQ(p.filename(), "Bookmarks");
    names.push_back(p.parent_path().filename().string());
  }
  // Ties on the key go by the name's bytes: "Profile +2" < "Profile 02" < "Profile 2".
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Profile +2", "Profile 02", "Profile 2", "Profile 10",
                                             "Profile Work"}));
  // A root that does not exist gives an empty list and not an error. The import turns that into
  // its own "not found" message.
  EXPECT_TRUE(find_profile_bookmark_files(root / "nowhere").empty());
}

// --- the whole import ------------------------------------------------------------------

class ImportTest : public ::testing::Test {
 protected:
  // Nothing in the fixture creates the data directory, so opening the store has to do it. A fatal
  // failure here makes the framework skip the test body, which would otherwise use a null store.
  void SetUp() override {
    auto opened = HistoryStore::open(dir.path() / "data" / "history.sqlite", clock.fn());
    ASSERT_TRUE(opened) << opened.error().display();
    store = *opened;
  }
  // The second member is the folder's display text. Its angle brackets make it differ from the
  // real path, so the expected error texts show which of the two a message uses.
  ProfilesFolder folder_at(const std::string& sub) { return ProfilesFolder{dir.path() / sub, "<" + sub + ">"}; }
  // Each call opens a new raw connection and reads what the store has written. A row comes back as
  // one string with its columns joined by "|", and ordering by id shows the order of insertion.
  std::vector<std::string> rows() {
    return RawDb(dir.path() / "data" / "history.sqlite").rows("SELECT url, title FROM bookmarks ORDER BY id");
  }

  // Members are destroyed in reverse order, so the fixture's hold on the store is released before
  // the directory is removed. The clock, too, has to outlive the store that was given its
  // function.
  TempDir dir;
  testing::ManualClock clock;
  std::shared_ptr<HistoryStore> store;
};

TEST_F(ImportTest, ProfilesInOrderDuplicatesOnceExistingKeepTitle) {
  const auto ud = dir.path() / "chrome";
  // Profile 10 is written first but has to be imported last, after Default and Profile 2.
  write(ud / "Profile 10" / "Bookmarks", bookmarks_file(folder("Bar", {link("Ten", "https://ten/")})));
  write(ud / "Default" / "Bookmarks",
        bookmarks_file(folder("Bar", {link("Shared", "https://shared/"), link("Mine?", "https://mine/")}),
                       folder("Other", {link("js", "javascript:void(0)"), link("up", "HTTP://UP/")})));
  write(ud / "Profile 2" / "Bookmarks",
        bookmarks_file(folder("Bar", {link("Shared again", "https://shared/"), link("Two", "https://two/")})));
  write(ud / "Guest Profile" / "Bookmarks", bookmarks_file(folder("Bar", {link("Guest", "https://guest/")})));
  write(ud / "System Profile" / "Bookmarks", bookmarks_file(folder("Bar", {link("Sys", "https://sys/")})));

  // The existing bookmark is made at 10 and the import runs at 20, so created_at shows which rows
  // the import wrote and that it left the old one alone.
  clock.set(10);
  ASSERT_TRUE(*store->toggle_bookmark("https://mine/", "My title"));
  clock.set(20);
  LogCapture logs;
  auto report = import_bookmarks_report(*store, ImportSource::Chrome, folder_at("chrome"));
  ASSERT_TRUE(report) << report.error().display();
  // Default, Profile 2 and Profile 10 count; the guest and system folders do not. Default gives
  // two web links, Profile 2 two and Profile 10 one, which makes the 5 seen.
  EXPECT_EQ(report->profiles, 3u);
  EXPECT_EQ(report->seen, 5u);   // shared counted twice, the two non-web links not at all
  EXPECT_EQ(report->added, 3u);  // shared once, two, ten; "mine" already there
  EXPECT_TRUE(report->profile_errors.empty());
  // Inserted in profile order; the existing bookmark keeps its title and date.
  EXPECT_EQ(rows(), (std::vector<std::string>{"https://mine/|My title", "https://shared/|Shared", "https://two/|Two",
                                              "https://ten/|Ten"}));
  EXPECT_EQ(RawDb(dir.path() / "data" / "history.sqlite").rows("SELECT created_at FROM bookmarks ORDER BY id"),
            (std::vector<std::string>{"10", "20", "20", "20"}));
  auto done = logs.matching("könyvjelző import kész");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].find("source=chrome profiles=3 seen=5 new=3"), std::string::npos) << done[0];

  // Running it again adds nothing.
  auto again = import_bookmarks(*store, ImportSource::Chrome, folder_at("chrome"));
  // All five links are found again but are already stored. Adding none is still a success, because
  // links were seen.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(rows().size(), 4u);
}

// The first profile in order is the broken one, so the good profile after it is reached only if
// the run carries on past a failure.
TEST_F(ImportTest, BrokenProfileFailsAlone) {
  const auto ud = dir.path() / "edge";
  const std::string good = bookmarks_file(folder("Bar", {link("G", "https://g/")}));
  write(ud / "Default" / "Bookmarks", good.substr(0, good.size() / 2));  // truncated mid-way
  write(ud / "Profile 1" / "Bookmarks", good);
  // The byte 0xff can never occur in valid UTF-8, and the file is reported as unreadable rather
  // than as bad JSON. The hex escape ends at the backslash that follows; a hex digit directly
  // after it would be taken into the same escape.
  write(ud / "Profile 3" / "Bookmarks", "{\"roots\":{\"x\":{\"type\":\"url\",\"name\":\"\xff\",\"url\":\"u\"}}}");

  LogCapture logs;
  auto report = import_bookmarks_report(*store, ImportSource::Edge, folder_at("edge"));
  ASSERT_TRUE(report) << report.error().display();
  // Failed profiles are counted here too: three files were found, though one gave a link.
  EXPECT_EQ(report->profiles, 3u);
  EXPECT_EQ(report->seen, 1u);
  EXPECT_EQ(report->added, 1u);
  const std::string p0 = (ud / "Default" / "Bookmarks").string(), p3 = (ud / "Profile 3" / "Bookmarks").string();
  EXPECT_EQ(report->profile_errors, (std::vector<std::string>{p0 + ": Bookmarks JSON parse hiba",
                                                              p3 + ": Bookmarks olvasása sikertelen: " + p3}));
  EXPECT_EQ(logs.matching("profil olvasása sikertelen").size(), 2u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"https://g/|G"}));
}

TEST_F(ImportTest, FailureTexts) {
  LogCapture logs;
  // Every profile unreadable and nothing found.
  const auto ud = dir.path() / "chrome";
  write(ud / "Default" / "Bookmarks", "{\"roots\":");
  write(ud / "Profile 1" / "Bookmarks", R"({"roots":{"x":{"type":"bogus"}}})");
  auto r = import_bookmarks(*store, ImportSource::Chrome, folder_at("chrome"));
  ASSERT_FALSE(r);
  // The message joins the failures with "; " in profile order. The second file is valid JSON with
  // an unknown node type, and it gets the same text as the truncated one.
  EXPECT_EQ(r.error().display(), "Egyik chrome profil sem olvasható: " + (ud / "Default" / "Bookmarks").string() +
                                     ": Bookmarks JSON parse hiba; " + (ud / "Profile 1" / "Bookmarks").string() +
                                     ": Bookmarks JSON parse hiba");
  EXPECT_EQ(logs.matching("profil olvasása sikertelen").size(), 2u);
  EXPECT_TRUE(logs.matching("könyvjelző import kész").empty());

  // No profile file: no folder known, a missing folder, a folder with no profile.
  stdfs::create_directories(dir.path() / "empty" / "System Profile");
  // This guest profile has a valid Bookmarks file, yet the folder must still count as having no
  // profile.
  write(dir.path() / "empty" / "Guest Profile" / "Bookmarks", bookmarks_file(folder("Bar", {})));
  struct Case {
    ImportSource source;
    std::optional<ProfilesFolder> folder;
    std::string expected;
  };
  // With a folder the message shows its display text, and with none it shows an ellipsis in that
  // place. A missing folder and one without usable profiles give the same wording.
  const std::vector<Case> cases = {
      {ImportSource::Edge, folder_at("missing"),
       "Nem található edge könyvjelző fájl (`<missing>/<Profil>/Bookmarks`). Telepítve van a böngésző és van "
       "legalább egy profil?"},
      {ImportSource::Chrome, folder_at("empty"),
       "Nem található chrome könyvjelző fájl (`<empty>/<Profil>/Bookmarks`). Telepítve van a böngésző és van "
       "legalább egy profil?"},
      {ImportSource::Chrome, std::nullopt,
       "Nem található chrome könyvjelző fájl (`…/<Profil>/Bookmarks`). Telepítve van a böngésző és van legalább "
       "egy profil?"},
  };
  for (const auto& c : cases) {
    auto e = import_bookmarks(*store, c.source, c.folder);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().display(), c.expected);
  }
  EXPECT_TRUE(rows().empty());
}

// No links and no failures is a success with zero added. What turns zero seen into an error is at
// least one failing profile.
TEST_F(ImportTest, ReadableProfilesWithoutWebLinksGiveZero) {
  LogCapture logs;
  const auto ud = dir.path() / "chrome";
  write(ud / "Default" / "Bookmarks", bookmarks_file(folder("Bar", {folder("Empty", {}), folder("E2", {})})));
  write(ud / "Profile 1" / "Bookmarks", bookmarks_file(folder("Bar", {link("js", "javascript:x")})));
  auto r = import_bookmarks_report(*store, ImportSource::Chrome, folder_at("chrome"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->profiles, 2u);
  EXPECT_EQ(r->seen, 0u);
  EXPECT_EQ(r->added, 0u);

  // Add a broken profile: with no web bookmark found anywhere and one profile failing,
  // the run fails even though the other profiles were read.
  write(ud / "Profile 2" / "Bookmarks", "not json");
  auto mixed = import_bookmarks_report(*store, ImportSource::Chrome, folder_at("chrome"));
  ASSERT_FALSE(mixed);  // seen is 0 and a profile failed
  // Just the failing profile is listed, although the opening words speak of all of them.
  EXPECT_EQ(mixed.error().display(), "Egyik chrome profil sem olvasható: " + (ud / "Profile 2" / "Bookmarks").string() +
                                         ": Bookmarks JSON parse hiba");
}

// RAISE(ABORT) undoes the one statement that fired the trigger, so the insert of the second link
// can still go through. The refused link stays in the seen count and is missing from the added
// count.
TEST_F(ImportTest, AFailingInsertIsLoggedAndSkipped) {
  const auto ud = dir.path() / "chrome";
  write(ud / "Default" / "Bookmarks",
        bookmarks_file(folder("Bar", {link("A", "https://a/"), link("B", "https://b/")})));
  // Other software made the table refuse one of the rows.
  RawDb(dir.path() / "data" / "history.sqlite")
      .exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON bookmarks WHEN new.url = 'https://a/' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  LogCapture logs;
  auto r = import_bookmarks_report(*store, ImportSource::Chrome, folder_at("chrome"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->seen, 2u);
  EXPECT_EQ(r->added, 1u);
  // The warning must carry both SQLite's reason and the URL, so that a reader of the log can tell
  // which bookmark was lost.
  auto warn = logs.matching("add_bookmark hiba");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_NE(warn[0].find("refused"), std::string::npos) << warn[0];
  EXPECT_NE(warn[0].find("https://a/"), std::string::npos) << warn[0];
  EXPECT_EQ(rows(), (std::vector<std::string>{"https://b/|B"}));
}

}  // namespace
}  // namespace velko
