// The settings page's filter lists: its messages reach the real list keeper (its files in
// a temporary profile), the page gets the lists back, and no other page or view may
// change them.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "shell/filter_list_page.h"
#include "shell/internal_pages.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

// The JSON messages in the tests spell this address out again, because a raw string cannot splice
// in a constant. Change both together, or the comparisons with kList fail.
constexpr std::string_view kList = "https://lists.example/hu.txt";

// A shell whose own list keeper has been replaced by one that works in the rig's temporary folder,
// with one tab standing on the settings page. The rig is declared first because the paths are
// built from its folder, and it is destroyed last for the same reason.
struct ListsRig {
  Rig rig;
  FilterListPaths paths;
  TabId tab = 0;

  ListsRig() {
    paths = FilterListPaths{rig.dir.path() / "config", rig.dir.path() / "cache"};
    FilterLists::Options o;
    o.paths = paths;
    // A fixed clock keeps the keeper's times independent of when the tests run.
    o.now = [] { return int64_t{1'700'000'000}; };
    // The keeper gets the rig's own blocking engine. The cast gives a null pointer if the rig's
    // blocker is of another type.
    rig.shell->filter_lists =
        std::make_shared<FilterLists>(o, std::dynamic_pointer_cast<blocker::AdblockEngine>(rig.blocker));
    tab = *rig.shell->tabs.active();
    // Puts the tab on the settings page. A test that needs another page sends its own UrlChanged
    // afterwards.
    rig.event(event::UrlChanged{tab, "velko://settings/"});
  }
  bool from_settings(std::string_view msg) {
    return rig.send_from_tab(msg, "velko://settings/", protocol::ContentSource::Page, tab);
  }
  // The lists pushed to the tab since the rig was built. No test here clears the record, so the
  // expected counts are running totals.
  std::vector<json::Value> updates() {
    std::vector<json::Value> out;
    for (auto& p : rig.tab_view(tab)->pushes())
      if (member(p, "type").text == "filters.update") out.push_back(member(p, "payload"));
    return out;
  }
  std::vector<std::string> urls() {
    std::vector<std::string> out;
    // A switched-off list gets " ki" after its address, so one string comparison checks both the
    // address and the switch.
    for (const FilterListStatus& s : rig.shell->filter_lists->status()) out.push_back(s.url + (s.enabled ? "" : " ki"));
    return out;
  }
};

TEST(FilterListsPage, TheSettingsPageAddsSwitchesAndWritesItsOwnRules) {
  ListsRig r;
  // Counted before the changes, so the test does not depend on how many lists a new profile starts
  // with.
  const size_t defaults = r.urls().size();
  ASSERT_TRUE(r.from_settings(R"({"type":"filters.add","payload":{"url":"https://lists.example/hu.txt"}})"));
  ASSERT_TRUE(
      r.from_settings(R"({"type":"filters.enable","payload":{"url":"https://lists.example/hu.txt","enabled":false}})"));
  ASSERT_TRUE(
      r.from_settings(R"({"type":"filters.user_rules","payload":{"text":"||hirdetes.example^\n##.reklam\n"}})"));
  ASSERT_TRUE(r.from_settings(R"({"type":"filters.refresh"})"));

  EXPECT_EQ(r.urls().size(), defaults + 1);
  EXPECT_EQ(r.urls().back(), std::string(kList) + " ki");
  EXPECT_EQ(fs::read_file(r.paths.user_rules_file()).value(), "||hirdetes.example^\n##.reklam\n");
  EXPECT_NE(fs::read_file(r.paths.lists_file()).value().find(kList), std::string::npos);

  // Every change is answered with the lists as they are now.
  auto updates = r.updates();
  // One update for each of the four messages above: add, enable, user_rules and refresh.
  ASSERT_EQ(updates.size(), 4u);
  const json::Value& last = updates.back();
  EXPECT_TRUE(member(last, "error").is_null());
  EXPECT_EQ(member(last, "user_rules").text, "||hirdetes.example^\n##.reklam\n");
  const json::Value& added = member(last, "lists").items.back();
  EXPECT_EQ(member(added, "url").text, kList);
  EXPECT_FALSE(member(added, "enabled").boolean);
  // The keeper's clock reads 1'700'000'000, so 0 means that neither adding, switching nor the
  // refresh message has stamped a time on the list.
  EXPECT_EQ(member(added, "updated_at").as_i64(), 0);

  // The page is served with the same lists.
  SettingsSnapshotCell snapshot(settings_snapshot_json(r.rig.shell->settings));
  InternalPageSources src;
  // The template is nothing but the placeholder, so the served body is just what was put in its
  // place.
  src.settings_template = "__VELKO_FILTER_LISTS_JSON__";
  src.settings = &snapshot;
  src.filter_lists = r.rig.shell->filter_lists.get();
  std::string body = serve_internal_request({"velko://settings/", std::nullopt}, src).body;
  EXPECT_NE(body.find(R"("url":"https://lists.example/hu.txt","enabled":false)"), std::string::npos) << body;
  // In a raw string, \n is a backslash and an n: the line break must arrive escaped inside the
  // JSON text, not as a real one.
  EXPECT_NE(body.find(R"(##.reklam\n)"), std::string::npos) << body;
}

TEST(FilterListsPage, ARefusedChangeTellsThePageWhy) {
  ListsRig r;
  const char* refused[] = {
      R"({"type":"filters.add","payload":{"url":"http://lists.example/plain.txt"}})",
      R"({"type":"filters.enable","payload":{"url":"https://nowhere.example/x.txt","enabled":true}})",
  };
  // Delivery succeeds even for a change that is refused. The refusal shows up in the error field
  // of the update that answers it.
  for (const char* msg : refused) ASSERT_TRUE(r.from_settings(msg));
  auto updates = r.updates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_NE(member(updates[0], "error").text.find("nem https"), std::string::npos);
  EXPECT_NE(member(updates[1], "error").text.find("Nincs ilyen lista"), std::string::npos);
  // A refused change writes nothing: the fresh profile still has no lists file.
  EXPECT_FALSE(fs::metadata_readable(r.paths.lists_file()));
}

TEST(FilterListsPage, NoOtherPageOrViewMayChangeTheLists) {
  ListsRig r;
  const std::string add = R"({"type":"filters.add","payload":{"url":"https://lists.example/hu.txt"}})";
  const std::string rules = R"({"type":"filters.user_rules","payload":{"text":"@@||ads.example^"}})";
  // A web page, by its own scripts or by faking ours: the content bridge drops it.
  r.rig.event(event::UrlChanged{r.tab, "https://web.example/"});
  EXPECT_FALSE(r.rig.send_from_tab(add, "https://web.example/", protocol::ContentSource::Page, r.tab));
  EXPECT_FALSE(r.rig.send_from_tab(rules, "https://web.example/", protocol::ContentSource::OwnScript, r.tab));
  // Another internal page, and the chrome page: not the settings page.
  r.rig.event(event::UrlChanged{r.tab, "velko://history/"});
  // True only means that the message got past the bridge. That it had no effect is proved by the
  // files and updates below.
  EXPECT_TRUE(r.rig.send_from_tab(add, "velko://history/", protocol::ContentSource::Page, r.tab));
  r.rig.send(rules);

  // The two messages were picked to leave different traces: a successful add would create the
  // lists file, and successful rules the user rules file.
  EXPECT_FALSE(fs::metadata_readable(r.paths.lists_file()));
  EXPECT_FALSE(fs::metadata_readable(r.paths.user_rules_file()));
  EXPECT_TRUE(r.updates().empty());
}

TEST(FilterListsPage, TheKeepersPassesReachTheSettingsPageOnly) {
  ListsRig r;
  r.rig.event(event::FilterListsChanged{});
  EXPECT_EQ(r.updates().size(), 1u);
  r.rig.event(event::UrlChanged{r.tab, "https://web.example/"});
  r.rig.event(event::FilterListsChanged{});
  // Still the first push: the second event came while the tab was on a web page and added nothing
  // to the record.
  EXPECT_EQ(r.updates().size(), 1u);
}

}  // namespace
}  // namespace velko::testing
