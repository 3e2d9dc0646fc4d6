/*
 * Runs the commands for bookmarks, home shortcuts, history and import through a Rig: a JSON
 * message goes in, and the test then looks at the store, at the bookmarks.bar payloads pushed to
 * the chrome page, and at the results pushed to the active tab's view. Pushes, loads and reloads
 * add up over a test, so they are cleared where an earlier step would disturb the count. One test
 * takes the store away to see what still replies, and the last one requests the internal pages
 * directly and checks what store data reaches them.
 */
#include <gtest/gtest.h>

#include "base/fs.h"
#include "shell/internal_pages.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

using Strings = std::vector<std::string>;

// The active tab's page as the profile commands see it.
void show(Rig& rig, const std::string& url, const std::string& title) {
  // The commands take the page's URL and title from the tab, so both are set by the events the
  // engine would send. The records are cleared last, which keeps what these events pushed out of
  // the test's counts. An active tab is required.
  rig.event(event::UrlChanged{*rig.shell->tabs.active(), url});
  rig.event(event::TitleChanged{*rig.shell->tabs.active(), title});
  rig.clear_records();
}

std::vector<std::pair<std::string, std::string>> bar_items(Rig& rig) {
  std::vector<std::pair<std::string, std::string>> out;
  auto bars = rig.chrome_payloads("bookmarks.bar");
  // Reads only the newest push. No push at all and a push of an empty bar both give an empty list,
  // so a test that cares must count the pushes as well.
  if (bars.empty()) return out;
  for (const auto& i : member(bars.back(), "items").items)
    out.emplace_back(member(i, "url").text, member(i, "title").text);
  return out;
}

TEST(ProfileCommands, BookmarkToggleAddsThenRemoves) {
  Rig rig;
  show(rig, "https://a.example/", "Alfa");
  rig.send(R"({"type":"bookmark.toggle"})");
  EXPECT_EQ(bar_items(rig), (std::vector<std::pair<std::string, std::string>>{{"https://a.example/", "Alfa"}}));
  rig.send(R"({"type":"bookmark.toggle"})");
  EXPECT_TRUE(rig.store->list_bookmarks()->empty());
  EXPECT_TRUE(bar_items(rig).empty());
  // One push per toggle, so the empty bar above was really sent.
  EXPECT_EQ(rig.chrome_payloads("bookmarks.bar").size(), 2u);

  // Only web pages can be bookmarked; leading blanks are trimmed first.
  show(rig, "velko://localhost/newtab/", "Új lap");
  rig.send(R"({"type":"bookmark.toggle"})");
  EXPECT_TRUE(rig.chrome().pushes().empty());
  show(rig, "   https://b.example/", "Béta");
  rig.send(R"({"type":"bookmark.toggle"})");
  EXPECT_EQ(rig.store->list_bookmarks()->at(0).url, "https://b.example/");
}

TEST(ProfileCommands, BarRemoveDeletesBookmarkAndShortcut) {
  Rig rig;
  ASSERT_TRUE(rig.store->toggle_bookmark("https://a.example/", "A"));
  ASSERT_TRUE(rig.store->add_home_shortcut("https://a.example/", "A", std::nullopt));
  ASSERT_TRUE(rig.store->add_home_shortcut("https://b.example/", "B", std::nullopt));
  rig.clear_records();
  // The URL is trimmed and then matched against both lists; a.example goes from each, and
  // b.example stays on the bar because shortcuts appear there too.
  rig.send(R"({"type":"bookmark.bar_remove","payload":{"url":"  https://a.example/ "}})");
  EXPECT_TRUE(rig.store->list_bookmarks()->empty());
  EXPECT_EQ(rig.store->list_home_shortcuts()->size(), 1u);
  EXPECT_EQ(bar_items(rig), (std::vector<std::pair<std::string, std::string>>{{"https://b.example/", "B"}}));
  EXPECT_EQ(rig.tab_view(0)->reloads, 1);  // the new-tab page lists shortcuts

  rig.clear_records();
  rig.send(R"({"type":"bookmark.bar_remove","payload":{"url":"   "}})");
  EXPECT_TRUE(rig.chrome().pushes().empty());
}

TEST(ProfileCommands, ShortcutAddRemovePin) {
  Rig rig;
  rig.send(R"({"type":"shortcut.add","payload":{"url":" https://a.example/ ","keyword":" aa "}})");
  auto list = rig.store->list_home_shortcuts();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).title, "https://a.example/");  // no title: the url
  EXPECT_EQ(list->at(0).keyword, "aa");
  EXPECT_EQ(rig.tab_view(0)->reloads, 1);

  // A keyword held by another URL: warned, nothing refreshed, and the page that asked is
  // told why, so it does not show the shortcut as saved.
  rig.clear_records();
  // AA clashes with the stored aa, since keywords are compared without regard to case; the error
  // still quotes the keyword as it was typed.
  rig.send(R"({"type":"shortcut.add","payload":{"url":"https://b.example/","title":"B","keyword":"AA"}})");
  EXPECT_EQ(rig.store->list_home_shortcuts()->size(), 1u);
  EXPECT_EQ(rig.tab_view(0)->reloads, 0);
  EXPECT_TRUE(rig.chrome().pushes().empty());
  const auto refused = rig.tab_view(0)->pushes();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(json::to_compact(refused[0]),
            "{\"type\":\"shortcut.add.result\",\"payload\":{\"ok\":false,\"error\":\"Ez a kulcsszó már foglalt "
            "másik URL-hez: AA\"}}");

  rig.send(std::string(R"({"type":"shortcut.remove","payload":{"id":)") + std::to_string(list->at(0).id) + "}}");
  EXPECT_TRUE(rig.store->list_home_shortcuts()->empty());
  EXPECT_EQ(rig.chrome_payloads("bookmarks.bar").size(), 1u);

  show(rig, "velko://localhost/settings/", "Beállítások");
  rig.send(R"({"type":"shortcut.pin_current"})");
  EXPECT_TRUE(rig.store->list_home_shortcuts()->empty());
  ASSERT_TRUE(rig.store->add_home_shortcut("https://c.example/", "C", std::string_view("cc")));
  show(rig, "https://c.example/", "Cé");
  rig.send(R"({"type":"shortcut.pin_current"})");
  list = rig.store->list_home_shortcuts();
  // Pinning a URL that already has a shortcut replaces its title and keyword, and adds no second
  // entry.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).title, "Cé");
  EXPECT_EQ(list->at(0).keyword, std::nullopt);  // pinning again clears the keyword
}

TEST(ProfileCommands, KeywordOpensTheStoredUrlAsIs) {
  Rig rig;
  ASSERT_TRUE(rig.store->add_home_shortcut("ftp://files.example/", "F", std::string_view("Files")));
  // Blanks and case are ignored, so this finds Files. The ftp address then goes to the tab and its
  // view unchanged.
  rig.send(R"({"type":"shortcut.open_keyword","payload":{"keyword":"  fILES "}})");
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "ftp://files.example/");
  EXPECT_EQ(rig.tab_view(0)->loads.back(), "ftp://files.example/");
  rig.tab_view(0)->clear();
  rig.send(R"({"type":"shortcut.open_keyword","payload":{"keyword":"none"}})");
  EXPECT_TRUE(rig.tab_view(0)->loads.empty());
}

TEST(ProfileCommands, ClearAndImportResultsGoToTheActivePage) {
  Rig rig;
  ASSERT_TRUE(rig.store->toggle_bookmark("https://a.example/", "A"));
  ASSERT_TRUE(rig.store->toggle_bookmark("https://b.example/", "B"));
  ASSERT_TRUE(rig.store->add_visit("https://a.example/", "A"));
  rig.clear_records();

  rig.send(R"({"type":"bookmarks.clear_all"})");
  rig.send(R"({"type":"history.clear_all"})");
  rig.send(R"({"type":"import.bookmarks","payload":{"source":"Edge"}})");
  const auto pushes = rig.tab_view(0)->pushes();
  // Three commands, four messages: clearing the history sends its result and then the new, empty
  // list.
  ASSERT_EQ(pushes.size(), 4u);
  EXPECT_EQ(json::to_compact(pushes[0]),
            R"({"type":"bookmarks.clear.result","payload":{"ok":true,"removed":2,"error":null}})");
  EXPECT_EQ(json::to_compact(pushes[1]),
            R"({"type":"history.clear.result","payload":{"ok":true,"removed":1,"error":null}})");
  EXPECT_EQ(json::to_compact(pushes[2]), R"({"type":"history.list","payload":{"entries":[]}})");
  // Edge is not accepted as a source name, and comes back in the reply spelled as it was sent.
  EXPECT_EQ(json::to_compact(pushes[3]),
            R"({"type":"import.result","payload":{"ok":false,"count":0,"source":"Edge","error":"ismeretlen forrás"}})");
  // Clearing the history does not touch the bar, while the failed import pushes it all the same.
  EXPECT_EQ(rig.chrome_payloads("bookmarks.bar").size(), 2u);  // after clearing and after the import

  // A known source whose profiles cannot be found reports the importer's error.
  rig.tab_view(0)->clear();
  rig.send(R"({"type":"import.bookmarks","payload":{"source":"chrome"}})");
  const auto result = member(rig.tab_view(0)->pushes().at(0), "payload");
  EXPECT_FALSE(member(result, "ok").boolean);
  EXPECT_EQ(member(result, "source").text, "chrome");
  EXPECT_TRUE(member(result, "error").is_string());
}

TEST(ProfileCommands, ImportFromTheOtherBrowsersProfileFolder) {
  Rig rig;
  const auto root = rig.dir.path() / "chrome-profiles";
  std::filesystem::create_directories(root / "Default");
  // The js delimiter is needed because the text contains )" at the end of the javascript address,
  // which would end a plain raw string early.
  ASSERT_TRUE(fs::write_file_atomic(root / "Default" / "Bookmarks",
                                    R"js({"roots":{"bookmark_bar":{"type":"folder","children":[
                                      {"type":"url","name":"Ex","url":"https://ex.example/"},
                                      {"type":"url","name":"JS","url":"javascript:void(0)"}]}}})js",
                                    "teszt"));
  // The key is the source name in the message, and it must be set before sending, or the import
  // finds no profile.
  rig.platform.profile_roots["chrome"] = {root, "Chrome"};
  rig.send(R"({"type":"import.bookmarks","payload":{"source":"chrome"}})");
  // One of the two entries counts: the javascript: address is skipped.
  EXPECT_EQ(json::to_compact(rig.tab_view(0)->pushes().at(0)),
            R"({"type":"import.result","payload":{"ok":true,"count":1,"source":"chrome","error":null}})");
  EXPECT_EQ(bar_items(rig), (std::vector<std::pair<std::string, std::string>>{{"https://ex.example/", "Ex"}}));
}

TEST(ProfileCommands, WithoutAStore) {
  RigOptions o;
  o.with_store = false;
  Rig rig(o);
  show(rig, "https://a.example/", "A");
  for (const char* m : {R"({"type":"bookmark.toggle"})", R"({"type":"shortcut.pin_current"})",
                        R"({"type":"shortcut.add","payload":{"url":"https://a.example/"}})",
                        R"({"type":"shortcut.open_keyword","payload":{"keyword":"a"}})",
                        R"({"type":"shortcut.remove","payload":{"id":1}})"}) {
    // These five do nothing without a store and send no message either: the list of replies
    // further down has none from them.
    rig.send(m);
  }
  EXPECT_TRUE(rig.chrome().pushes().empty());
  EXPECT_TRUE(rig.tab_view(0)->loads.empty());  // no keyword found without a store

  // These four still reply. The two clears and the import report the error; history.remove has no
  // error field and sends only an empty list.
  rig.send(R"({"type":"bookmarks.clear_all"})");
  rig.send(R"({"type":"history.clear_all"})");
  rig.send(R"({"type":"import.bookmarks","payload":{"source":"edge"}})");
  rig.send(R"({"type":"history.remove","payload":{"id":5}})");
  Strings texts;
  for (const auto& p : rig.tab_view(0)->pushes()) texts.push_back(json::to_compact(p));
  EXPECT_EQ(
      texts,
      (Strings{
          R"({"type":"bookmarks.clear.result","payload":{"ok":false,"removed":0,"error":"history store nincs megnyitva"}})",
          R"({"type":"history.clear.result","payload":{"ok":false,"removed":0,"error":"history store nincs megnyitva"}})",
          R"({"type":"history.list","payload":{"entries":[]}})",
          R"({"type":"import.result","payload":{"ok":false,"count":0,"source":"edge","error":"history store nincs megnyitva"}})",
          R"({"type":"history.list","payload":{"entries":[]}})"}));
  // The bar can be pushed without a store and is then empty, but still marked visible.
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("bookmarks.bar").back()), R"({"visible":true,"items":[]})");
}

TEST(ProfileCommands, HistoryRemoveSendsTheCurrentList) {
  Rig rig;
  // The row with quotes and markup in its title is the one deleted; the list sent back must hold
  // only the second row, with id 2.
  auto id = rig.store->add_visit("https://a.example/", "A \"</script>\"");
  ASSERT_TRUE(rig.store->add_visit("https://b.example/", "B"));
  rig.send(std::string(R"({"type":"history.remove","payload":{"id":)") + std::to_string(*id) + "}}");
  auto lists = rig.tab_view(0)->pushes();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(
      json::to_compact(lists[0]),
      R"({"type":"history.list","payload":{"entries":[{"id":2,"title":"B","url":"https://b.example/","visited_at":1700000000}]}})");

  // A result for a sleeping active tab is lost; nothing else breaks.
  rig.shell->views.clear();
  // There is no view to take the reply, yet the store must still be emptied.
  rig.send(R"({"type":"history.clear_all"})");
  EXPECT_TRUE(rig.store->list_history()->empty());
}

TEST(ProfileCommands, InternalPagesShowStoreDataSafely) {
  Rig rig;
  ASSERT_TRUE(rig.store->add_visit("https://a.example/", "x</script><script>alert(1)</script>"));
  ASSERT_TRUE(rig.store->add_home_shortcut("https://s.example/", "S", std::string_view("kw")));
  InternalPageSources sources;
  // The store's data replaces the placeholder as JSON inside a script element, so a title must not
  // be able to close that element.
  sources.history_template = "<script type=application/json id=velko-history-data>__VELKO_HISTORY_JSON__</script>";
  sources.newtab_template = "<script type=application/json id=velko-nt-data>__VELKO_NEWTAB_JSON__</script>";
  // Both pointers are borrowed, so the rig must outlive sources.
  sources.settings = rig.shell->settings_snapshot.get();
  sources.store = rig.store.get();

  // The second field is the page that started the request; nullopt means that no page did.
  auto history = serve_internal_request({"http://velko.history/", std::nullopt}, sources);
  const std::string prefix = "<script type=application/json id=velko-history-data>";
  ASSERT_TRUE(history.body.starts_with(prefix));
  // Cuts off the prefix and the closing script tag, which is 9 characters long, leaving only the
  // JSON.
  const std::string island = history.body.substr(prefix.size(), history.body.size() - prefix.size() - 9);
  // A closing tag from the title would end the element early, and the browser would run the rest
  // as a page script.
  EXPECT_EQ(island.find("</script>"), std::string::npos);
  auto parsed = json::parse(island);  // the page reads the title back intact
  ASSERT_TRUE(parsed);
  EXPECT_EQ(member(member(*parsed, "entries").items.at(0), "title").text, "x</script><script>alert(1)</script>");

  auto newtab = serve_internal_request({"velko://localhost/newtab/", std::nullopt}, sources);
  EXPECT_NE(newtab.body.find(R"("url":"https://s.example/","title":"S","keyword":"kw","created_at":1700000000)"),
            std::string::npos);
  // The same request started by a web page gets nothing of it.
  auto leaked = serve_internal_request({"velko://localhost/history/", "https://evil.example/"}, sources);
  EXPECT_EQ(leaked.status, 404);
  // The word alert occurs in the stored title, so its absence shows that no history got into the
  // 404 body.
  EXPECT_EQ(leaked.body.find("alert"), std::string::npos);
}

}  // namespace
}  // namespace velko::testing
