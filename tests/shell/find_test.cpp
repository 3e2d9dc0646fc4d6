#include <gtest/gtest.h>

#include "shell/rig.h"

namespace velko::testing {
namespace {

using Find = ViewRecord::Find;

const char* kPage = "http://127.0.0.1:8080/oldal";

// A rig on a web page in tab 0, its records cleared.
void on_page(Rig& rig) {
  rig.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/oldal"}})");
  rig.event(event::UrlChanged{0, kPage});
  rig.clear_records();
}

TEST(FindInPage, CtrlFOpensTheBarUnderTheStripAndTheBarSearchesTheActivePage) {
  Rig rig;
  on_page(rig);
  const Rect content_before = *rig.tab_view(0)->bounds;
  // Ctrl+F in the page: the content script's message.
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"find.open"})", kPage));
  ASSERT_EQ(rig.chrome_payloads("find.bar").size(), 1u);
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("find.bar")[0]), R"({"open":true,"text":""})");
  EXPECT_EQ(rig.chrome().focus_moves, 1) << "the keyboard goes to the bar";
  // The strip grows by the bar's row; the page moves down and shrinks by as much.
  EXPECT_EQ(rig.chrome().bounds->height, 112 + 36);
  EXPECT_EQ(rig.tab_view(0)->bounds->y, content_before.y + 36);
  EXPECT_EQ(rig.tab_view(0)->bounds->height, content_before.height - 36);

  rig.send(R"({"type":"find.query","payload":{"text":"alma","backwards":false}})");
  rig.send(R"({"type":"find.query","payload":{"text":"alma","backwards":true}})");
  EXPECT_EQ(rig.tab_view(0)->finds, (std::vector<Find>{{"alma", false}, {"alma", true}}));
  rig.event(event::FindResult{0, 3, 17});
  ASSERT_EQ(rig.chrome_payloads("find.result").size(), 1u);
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("find.result")[0]), R"({"active":3,"total":17})");

  // F3 and Shift+F3 in the page repeat the search; a page's own script cannot send them.
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"find.next","payload":{"backwards":false}})", kPage));
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"find.next","payload":{"backwards":true}})", kPage));
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"find.query","payload":{"text":"x","backwards":false}})", kPage));
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"find.close"})", kPage));
  EXPECT_EQ(rig.tab_view(0)->finds,
            (std::vector<Find>{{"alma", false}, {"alma", true}, {"alma", false}, {"alma", true}}));

  // Escape: the highlighting goes, the bar closes, the page has the keyboard again.
  rig.send(R"({"type":"find.close"})");
  EXPECT_EQ(rig.tab_view(0)->finds.back(), (Find{"", false}));
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("find.bar").back()), R"({"open":false,"text":"alma"})");
  EXPECT_EQ(*rig.tab_view(0)->bounds, content_before);
  EXPECT_EQ(rig.tab_view(0)->focus_moves, 1);
  // A count that arrives after the close is not shown.
  rig.event(event::FindResult{0, 1, 17});
  EXPECT_EQ(rig.chrome_payloads("find.result").size(), 1u);

  // The next Ctrl+F offers the last text again.
  rig.send(R"({"type":"find.open"})");
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("find.bar").back()), R"({"open":true,"text":"alma"})");
}

TEST(FindInPage, F3WithoutASearchOpensTheBarAndAnEmptyTextClearsTheCount) {
  Rig rig;
  on_page(rig);
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"find.next","payload":{"backwards":false}})", kPage));
  EXPECT_TRUE(rig.tab_view(0)->finds.empty());
  ASSERT_EQ(rig.chrome_payloads("find.bar").size(), 1u);
  rig.send(R"({"type":"find.query","payload":{"text":"","backwards":false}})");
  EXPECT_EQ(rig.tab_view(0)->finds, (std::vector<Find>{{"", false}}));
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("find.result").back()), R"({"active":0,"total":0})");
  // A query with the bar closed is somebody else's: it searches nothing.
  rig.send(R"({"type":"find.close"})");
  rig.tab_view(0)->finds.clear();
  rig.send(R"({"type":"find.query","payload":{"text":"körte","backwards":false}})");
  EXPECT_TRUE(rig.tab_view(0)->finds.empty());
}

TEST(FindInPage, NavigationAndTabSwitchesCloseTheBar) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> act;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"a new document",
       [](Rig& r) {
         r.event(event::UrlChanged{0, "http://127.0.0.1:8080/masik"});
       },
       true},
      {"a fragment of the same page",
       [](Rig& r) {
         r.event(event::UrlChanged{0, std::string(kPage) + "#resz"});
       },
       false},
      {"the address box",
       [](Rig& r) {
         r.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/x"}})");
         r.event(event::UrlChanged{0, "http://127.0.0.1:8080/x"});
       },
       true},
      {"a new tab", [](Rig& r) { r.send(R"({"type":"tab.new"})"); }, true},
      {"the tab closed", [](Rig& r) { r.send(R"({"type":"tab.close.active"})"); }, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    on_page(rig);
    rig.send(R"({"type":"find.open"})");
    rig.send(R"({"type":"find.query","payload":{"text":"alma","backwards":false}})");
    c.act(rig);
    const auto bars = rig.chrome_payloads("find.bar");
    ASSERT_FALSE(bars.empty()) << c.what;
    EXPECT_EQ(member(bars.back(), "open").boolean, !c.closes) << c.what;
    if (c.closes) {
      EXPECT_EQ(rig.chrome().bounds->height, 112) << c.what;
      // A count for the old search does not reach the bar of whatever is shown now.
      rig.event(event::FindResult{0, 1, 2});
      EXPECT_TRUE(rig.chrome_payloads("find.result").empty()) << c.what;
    } else {
      EXPECT_EQ(rig.chrome().bounds->height, 112 + 36) << c.what;
    }
  }
}

}  // namespace
}  // namespace velko::testing
