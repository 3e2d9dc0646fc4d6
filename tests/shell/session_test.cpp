// The kept session: what is written, how a start brings it back, and the question after a
// run that did not end cleanly.
#include "shell/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

using Strings = std::vector<std::string>;

// Read in binary mode so that the comparison sees the exact bytes written. A file that cannot be
// opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Flushes before reading, because the writer holds changes back for a quiet period and the file
// could still be old. A file that does not parse fails the test, but an empty session is returned
// so the caller can go on.
SavedSession saved(Rig& rig) {
  EXPECT_TRUE(rig.shell->session_writer == nullptr || rig.shell->session_writer->flush());
  auto s = parse_session(read_text(rig.platform.dirs.data / "session.json"));
  EXPECT_TRUE(s) << (s ? "" : s.error().display());
  return s ? *s : SavedSession{};
}

std::string session_text(size_t count, size_t active, bool clean) {
  SavedSession s;
  s.clean = clean;
  s.active = active;
  for (size_t i = 0; i < count; ++i) {
    s.tabs.push_back({"https://site" + std::to_string(i) + ".example/", "Oldal " + std::to_string(i)});
  }
  return session_to_json(s);
}

Strings urls_of(const Rig& rig) {
  Strings out;
  for (const auto& t : rig.shell->tabs.snapshot()) out.push_back(t.url);
  return out;
}

TEST(SessionPure, KeepsOnlyAddressesATabCanReopen) {
  // An empty kept value means the address is dropped. Internal pages are matched to the browser's
  // own pages and stored in one form, so both spellings of the new tab page give kNewTabUrl, while
  // an internal resource such as the favicon is not a page and is left out.
  struct Case {
    std::string_view url;
    std::optional<std::string> kept;
  } cases[] = {
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"file:///tmp/page.html", "file:///tmp/page.html"},
      {"velko://localhost/newtab/", std::string(kNewTabUrl)},
      {"velko://newtab/", std::string(kNewTabUrl)},
      {"http://velko.settings/", std::string(kSettingsUrl)},
      {"velko://localhost/history/", std::string(kHistoryUrl)},
      {"velko://localhost/favicon.png", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"chrome-error://chromewebdata/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_url(c.url), c.kept) << c.url;
}

TEST(SessionPure, ActiveMarkFollowsTheKeptTabs) {
  FakeClock clock;
  auto tab = [](TabId id, std::string url, std::string title) {
    Tab t;
    t.id = id;
    t.url = std::move(url);
    t.title = std::move(title);
    return t;
  };
  // Tab 2 cannot be reopened, so the kept list is tabs 1, 3 and 4 at positions 0, 1 and 2. Tab 3
  // has no title, to show what is stored in its place.
  const std::vector<Tab> list{tab(1, "https://a.example/", "A"), tab(2, "about:blank", "üres"),
                              tab(3, "https://c.example/", ""), tab(4, "velko://settings/", "Beállítások")};
  struct Case {
    std::optional<TabId> active;
    // The expected position among the kept tabs, not in the full list: tab 4 stands at 3 in the
    // full list but at 2 once about:blank is gone. A dropped, unset or unknown active tab falls
    // back to 0.
    size_t index;
  } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {std::nullopt, 0}, {99, 0}};
  for (const auto& c : cases) {
    const SavedSession s = session_of(list, c.active, false);
    ASSERT_EQ(s.tabs.size(), 3u);
    EXPECT_EQ(s.active, c.index) << (c.active ? *c.active : 0);
    EXPECT_EQ(s.tabs[1], (SessionTab{"https://c.example/", "https://c.example/"}));  // no title yet: the address
    EXPECT_EQ(s.tabs[2].url, kSettingsUrl);
  }
}

TEST(SessionPure, RoundTripsAndRejectsWhatIsNotASession) {
  SavedSession s;
  s.clean = true;
  s.active = 1;
  // Titles come from pages, so this one holds quotes, a closing script tag, an accented letter and
  // a line break, and all must survive the round trip.
  s.tabs = {{"https://a.example/", "Cím \"idézőjel\" </script> ű"}, {"http://b.example/x", "B\n"}};
  auto back = parse_session(session_to_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // The whole file is rejected when its frame is wrong: not an object, a missing field, another
  // version, a field of the wrong type or a negative active index. Faults in single tabs, tested
  // below, are treated more gently.
  for (std::string_view bad :
       {"", "[]", "{}", R"({"version":2,"clean":true,"active":0,"tabs":[]})",
        R"({"version":1,"clean":"yes","active":0,"tabs":[]})", R"({"version":1,"clean":true,"active":-1,"tabs":[]})",
        R"({"version":1,"clean":true,"active":0,"tabs":{}})"}) {
    EXPECT_FALSE(parse_session(bad)) << bad;
  }
  // A page-supplied address that the browser would not open is dropped, not trusted.
  auto lenient = parse_session(
      R"({"version":1,"clean":false,"active":2,"tabs":[{"url":"javascript:x"},7,{"url":"https://k.example/"},{"url":"https://m.example/","title":5}]})");
  ASSERT_TRUE(lenient);
  // Only two of the four entries remain: the script address and the bare number are dropped. A
  // missing title and one of the wrong type are both replaced by the address.
  EXPECT_EQ(lenient->tabs, (std::vector<SessionTab>{{"https://k.example/", "https://k.example/"},
                                                    {"https://m.example/", "https://m.example/"}}));
  // The mark follows its tab through the dropping: index 2 in the file was k.example, and with the
  // two entries before it gone that tab is now at 0.
  EXPECT_EQ(lenient->active, 0u);
}

TEST(SessionWriter, CoalescesBurstsAndTheFinalWriteWins) {
  TempDir dir;
  // The sub folder does not exist yet, so the writer has to create it before its first write.
  const auto path = dir.path() / "sub" / "session.json";
  SessionWriter writer(path, std::chrono::milliseconds(150));
  for (int i = 0; i < 20; ++i) writer.update("v" + std::to_string(i));
  // Long enough for the quiet period to pass once.
  for (int i = 0; i < 100 && writer.writes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Twenty updates give a single write holding the last text, because each arrives within the
  // quiet period. The loop above polls for up to two seconds instead of sleeping a fixed time, so
  // a slow machine does not fail the test.
  EXPECT_EQ(writer.writes(), 1u);
  EXPECT_EQ(read_text(path), "v19");

  writer.update("same");
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(read_text(path), "same");
  writer.update("same");  // unchanged text is not written again
  ASSERT_TRUE(writer.flush());
  // One write came from the burst and one from the first "same". The repeated text added none,
  // even though flush was called for it.
  EXPECT_EQ(writer.writes(), 2u);

  writer.update("before-exit");
  // finish() replaces the text still waiting with the final one and closes the writer to later
  // updates. Otherwise a late change could overwrite the session marked at exit.
  ASSERT_TRUE(writer.finish("final"));
  writer.update("after-exit");
  ASSERT_TRUE(writer.flush());
  // Twice the quiet period, so that a write wrongly left pending would have reached the file
  // before it is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_text(path), "final");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

// While the browser runs, the file says clean is false, so a crash at any moment leaves it that
// way. Only the orderly exit rewrites it as clean, with the same tabs and active index.
TEST(SessionScenario, TheOpenTabsAreKeptAndACleanExitMarksThem) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://b.example/p"}})");
  // Three tabs, because the rig starts with one new-tab page and each message adds another. The
  // snapshot supplies the real ids, so the test does not assume them.
  const auto ids = rig.shell->tabs.snapshot();
  ASSERT_EQ(ids.size(), 3u);
  rig.event(event::TitleChanged{ids[1].id, "A oldal"});
  rig.send(R"({"type":"tab.activate","payload":{"id":)" + std::to_string(ids[1].id) + "}}");

  SavedSession s = saved(rig);
  EXPECT_FALSE(s.clean);
  EXPECT_EQ(s.tabs, (std::vector<SessionTab>{{std::string(kNewTabUrl), std::string(kNewTabUrl)},
                                             {"https://a.example/", "A oldal"},
                                             {"http://b.example/p", "http://b.example/p"}}));
  EXPECT_EQ(s.active, 1u);

  rig.send(R"({"type":"window.close"})");
  EXPECT_EQ(rig.lifecycle.exits, (std::vector<int>{0}));
  s = saved(rig);
  EXPECT_TRUE(s.clean);
  EXPECT_EQ(s.tabs.size(), 3u);
  EXPECT_EQ(s.active, 1u);
}

TEST(SessionScenario, StartingWithTheLastSessionLoadsOnlyTheActiveTab) {
  RigOptions o;
  o.settings.on_startup = "last_session";
  // The active index 137 lies far from both ends, so a start that loaded the first or last tab
  // instead would show up.
  o.session_file = session_text(200, 137, true);
  Rig rig(o);
  const auto list = rig.shell->tabs.snapshot();
  ASSERT_EQ(list.size(), 200u);
  // Each view made for page content records its configuration here, so the count is the number of
  // pages loaded. The other 199 tabs exist only as sleeping entries with their address and title.
  EXPECT_EQ(rig.factory.content_configs.size(), 1u);  // one page loads, whatever the length
  EXPECT_EQ(rig.factory.content_configs[0].url, "https://site137.example/");
  EXPECT_EQ(rig.shell->tabs.active(), list[137].id);
  size_t sleeping = 0;
  for (const auto& t : list) sleeping += t.state == TabState::Sleeping;
  EXPECT_EQ(sleeping, 199u);
  EXPECT_EQ(list[5].title, "Oldal 5");
  EXPECT_FALSE(rig.shell->session_offer);

  // A sleeping restored tab wakes on activation with its address.
  rig.send(R"({"type":"tab.activate","payload":{"id":)" + std::to_string(list[5].id) + "}}");
  EXPECT_EQ(rig.factory.content_configs.back().url, "https://site5.example/");
  EXPECT_EQ(saved(rig).active, 5u);
}

// The chrome page is made with the restored strip in it, before it could ask for anything;
// what a page named itself cannot end the island it travels in.
TEST(SessionScenario, TheChromePageStartsWithTheRestoredStrip) {
  SavedSession saved_session;
  saved_session.active = 1;
  // The first title contains a closing script tag, which would end the embedded state early if it
  // were written unescaped.
  saved_session.tabs = {{"https://a.example/", "A </script><b>x"}, {"https://b.example/cikk", "B"}};
  RigOptions o;
  o.settings.on_startup = "last_session";
  o.session_file = session_to_json(saved_session);
  Rig rig(o);
  const std::string& html = rig.chrome().html;
  const std::string open = R"(<script type="application/json" id="velko-chrome-state">)";
  // The state must come directly after the opening html tag, ahead of the page's own scripts, so
  // that it is there when they run.
  ASSERT_EQ(html.find(open), 0u + std::string("<html>").size());
  const size_t from = html.find(open) + open.size();
  const size_t to = html.find("</script>", from);
  ASSERT_NE(to, std::string::npos);
  const std::string island = html.substr(from, to - from);
  // The island is cut at the first closing tag found. The absence of any < inside, together with
  // the successful parse, proves that the title was escaped and the cut is the real end.
  EXPECT_EQ(island.find('<'), std::string::npos);
  auto parsed = json::parse(island);
  ASSERT_TRUE(parsed) << island;
  ASSERT_TRUE(parsed->is_array());
  std::vector<std::string> types;
  for (const auto& m : parsed->items) types.push_back(m.find("type")->text);
  // The order matters as well as the set: these are the same messages the chrome page gets while
  // running, and the checks below read the first two by position.
  EXPECT_EQ(types, (Strings{"tabs.update", "nav.update", "bookmarks.bar", "window.state", "reader.side_button"}));
  const json::Value& tabs = *parsed->items[0].find("payload")->find("tabs");
  ASSERT_EQ(tabs.items.size(), 2u);
  EXPECT_EQ(tabs.items[0].find("title")->text, "A </script><b>x");
  // The file marks the active tab by position, but the chrome page gets an id, so position 1 must
  // have been turned into the id of the second restored tab.
  EXPECT_EQ(parsed->items[0].find("payload")->find("active")->as_u64(), rig.shell->tabs.snapshot()[1].id);
  EXPECT_EQ(parsed->items[1].find("payload")->find("url")->text, "https://b.example/cikk");
}

TEST(SessionScenario, CommandLineAddressesOpenAfterTheRestoredTabs) {
  RigOptions o;
  o.settings.on_startup = "last_session";
  // Marked as not cleanly ended on purpose: with last_session set the tabs come back without
  // asking, so no offer may be made even then.
  o.session_file = session_text(2, 0, false);
  o.open_at_start = {"https://arg.example/"};
  Rig rig(o);
  EXPECT_EQ(urls_of(rig), (Strings{"https://site0.example/", "https://site1.example/", "https://arg.example/"}));
  EXPECT_EQ(rig.shell->tabs.active(), rig.shell->tabs.snapshot()[2].id);
  EXPECT_FALSE(rig.shell->session_offer);  // restored anyway: no question
}

TEST(SessionScenario, ARunThatDidNotEndCleanlyIsOfferedOnce) {
  struct Case {
    bool clean;
    std::string setting;
    bool offered;
  } cases[] = {{false, "homepage", true}, {true, "homepage", false}};
  // Both cases start on the new tab page alone, since the setting does not ask for the old
  // session. Only the clean mark in the file decides whether the question appears.
  for (const auto& c : cases) {
    RigOptions o;
    o.settings.on_startup = c.setting;
    o.session_file = session_text(3, 2, c.clean);
    Rig rig(o);
    EXPECT_EQ(urls_of(rig), (Strings{std::string(kNewTabUrl)}));
    EXPECT_EQ(rig.shell->session_offer.has_value(), c.offered);
    if (!c.offered) {
      EXPECT_EQ(rig.hud().push_types(), Strings{});
      continue;
    }
    ASSERT_EQ(rig.hud().push_types(), (Strings{"dialog.show"}));
    const json::Value p = member(rig.hud().pushes()[0], "payload");
    EXPECT_EQ(member(p, "kind").text, "restore");
    EXPECT_EQ(member(p, "message").text, kSessionRestoreQuestion);
    // While the question waits, the crashed run's file stays as it was, and an exit
    // without an answer leaves it on offer for the next start.
    rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://new.example/"}})");
    // Still the three tabs of the earlier run. The new run has two open, the new tab page and
    // new.example, so a count of 2 would mean the old session had been overwritten before the
    // answer.
    EXPECT_EQ(saved(rig).tabs.size(), 3u);
    rig.send(R"({"type":"window.close"})");
    EXPECT_EQ(rig.lifecycle.exits, (std::vector<int>{0}));
    const SavedSession left = saved(rig);
    EXPECT_EQ(left.tabs.size(), 3u);
    // The normal exit must not mark the file clean while the question is open, or the next start
    // would no longer offer the old tabs.
    EXPECT_FALSE(left.clean);
  }
}

TEST(SessionScenario, AnsweringTheOfferRestoresOrKeepsTheNewRun) {
  for (bool accept : {true, false}) {
    RigOptions o;
    o.session_file = session_text(3, 2, false);
    Rig rig(o);
    ASSERT_TRUE(rig.shell->session_offer);
    const uint64_t id = rig.shell->session_offer_id;
    // The HUD's script holds the id as a number: it must come back exactly.
    EXPECT_EQ(static_cast<uint64_t>(static_cast<double>(id)), id);
    EXPECT_EQ(member(member(rig.hud().pushes().back(), "payload"), "id").as_u64(), id);
    rig.hud().clear();
    rig.send(R"({"type":"dialog.answer","payload":{"id":)" + std::to_string(id) + R"(,"accepted":)" +
             (accept ? "true" : "false") + R"(,"suppress":false}})");
    EXPECT_FALSE(rig.shell->session_offer);
    EXPECT_EQ(rig.hud().push_types(), (Strings{"dialog.hide"}));
    if (accept) {
      // The lone new-tab page of the start made way for the restored tabs.
      EXPECT_EQ(urls_of(rig), (Strings{"https://site0.example/", "https://site1.example/", "https://site2.example/"}));
      EXPECT_EQ(rig.shell->tabs.active(), rig.shell->tabs.snapshot()[2].id);
      // Only the active restored tab has a view. The new-tab page's view went away with its tab,
      // and the other two restored tabs are asleep.
      EXPECT_EQ(rig.shell->views.size(), 1u);
      EXPECT_EQ(saved(rig).tabs.size(), 3u);
    } else {
      EXPECT_EQ(urls_of(rig), (Strings{std::string(kNewTabUrl)}));
      // Declining ends the hold on the file, so saving switches to the new run's single tab and
      // the old session is replaced.
      EXPECT_EQ(saved(rig).tabs.size(), 1u);  // the new run's own session from now on
    }
  }
}

TEST(SessionScenario, AnEmptyOrBrokenFileStartsAsUsual) {
  // One text cannot be parsed, the other is valid but holds no tabs. Both must lead to an ordinary
  // start, and the second makes no offer despite its unclean mark, as there is nothing to restore.
  for (std::string text : {std::string("{not json"), session_text(0, 0, false)}) {
    RigOptions o;
    o.settings.on_startup = "last_session";
    o.session_file = text;
    Rig rig(o);
    EXPECT_EQ(urls_of(rig), (Strings{std::string(kNewTabUrl)}));
    EXPECT_FALSE(rig.shell->session_offer);
  }
}

}  // namespace
}  // namespace velko::testing
