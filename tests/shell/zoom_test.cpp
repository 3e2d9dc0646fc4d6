#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "shell/rig.h"
#include "shell/site_zoom.h"

namespace velko::testing {
namespace {

TEST(Zoom, StepsWalkTheUsualLadderAndStopAtTheEnds) {
  struct Case {
    int from;
    bool in;
    int to;
  };
  for (const Case& c : std::vector<Case>{{100, true, 110},
                                         {110, true, 125},
                                         {400, true, 500},
                                         {500, true, 500},
                                         {100, false, 90},
                                         {33, false, 25},
                                         {25, false, 25},
                                         {105, true, 110},
                                         {105, false, 100},
                                         {10, true, 25},
                                         {900, false, 500}}) {
    EXPECT_EQ(next_zoom_step(c.from, c.in), c.to) << c.from << (c.in ? " in" : " out");
  }
  // Ctrl+plus from 25% reaches 500% through every step, none skipped.
  std::vector<int> seen{25};
  while (seen.back() != 500) seen.push_back(next_zoom_step(seen.back(), true));
  EXPECT_EQ(seen, (std::vector<int>(std::begin(kZoomSteps), std::end(kZoomSteps))));
}

TEST(Zoom, TheSiteIsTheHostNameOfAWebAddress) {
  EXPECT_EQ(zoom_site("http://127.0.0.1:8080/a?b#c"), "127.0.0.1");
  EXPECT_EQ(zoom_site("https://WWW.Példa.hu/x"), "www.xn--plda-bpa.hu");
  EXPECT_EQ(zoom_site("velko://localhost/settings/"), "");
  EXPECT_EQ(zoom_site("file:///tmp/a.html"), "");
  EXPECT_EQ(zoom_site("nem cím"), "");
}

TEST(Zoom, TheProfileFileKeepsOnlyValidStepsAwayFromAHundred) {
  TempDir dir;
  const auto file = dir.path() / "data" / "site_zoom.json";
  {
    SiteZoom z(file);
    EXPECT_EQ(z.percent("a.example"), 100);
    ASSERT_TRUE(z.set("a.example", 125));
    ASSERT_TRUE(z.set("b.example", 50));
    ASSERT_TRUE(z.set("b.example", 100));  // back to normal: forgotten
  }
  EXPECT_EQ(*fs::read_file(file), "{\"version\":1,\"sites\":{\"a.example\":125}}\n");
  SiteZoom again(file);
  EXPECT_EQ(again.percent("a.example"), 125);
  EXPECT_EQ(again.percent("b.example"), 100);

  // Anything this browser would not have written is left out; a broken file is no list.
  std::ofstream(file) << R"({"version":1,"sites":{"a":125,"b":126,"c":"150","d":100,"":150,"e":500}})";
  SiteZoom odd(file);
  EXPECT_EQ(odd.sites(), (std::map<std::string, int, std::less<>>{{"a", 125}, {"e", 500}}));
  std::ofstream(file) << "{nem json";
  EXPECT_TRUE(SiteZoom(file).sites().empty());
}

const char* kA = "http://a.example/egy";
const char* kB = "http://b.example/";

TEST(Zoom, CtrlPlusZoomsTheSiteAndTheSiteKeepsItWhenItLoadsAgain) {
  Rig rig;
  rig.event(event::UrlChanged{0, kA});
  rig.clear_records();
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"zoom.in"})", kA));
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"zoom.in"})", kA));
  EXPECT_EQ(rig.tab_view(0)->zooms, (std::vector<double>{1.1, 1.25}));
  const auto levels = rig.chrome_payloads("zoom.level");
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(json::to_compact(levels.back()), R"({"percent":125})");
  EXPECT_EQ(SiteZoom(rig.dir.path() / "data" / "site_zoom.json").percent("a.example"), 125);

  // Another site shows at 100%; coming back to the first one brings its zoom back.
  rig.event(event::UrlChanged{0, kB});
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 1.0);
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("zoom.level").back()), R"({"percent":100})");
  rig.event(event::UrlChanged{0, "http://a.example/ketto"});
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 1.25);

  // A page's own script cannot zoom; the badge's click (the chrome) resets.
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"zoom.in"})", kA, protocol::ContentSource::Page));
  rig.send(R"({"type":"zoom.reset"})");
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 1.0);
  EXPECT_EQ(SiteZoom(rig.dir.path() / "data" / "site_zoom.json").percent("a.example"), 100);
}

TEST(Zoom, EveryTabOfTheSiteFollowsAndInternalPagesAreZoomedOnlyWhileShown) {
  Rig rig;
  rig.event(event::UrlChanged{0, kA});
  rig.send(R"({"type":"tab.new"})");
  rig.event(event::UrlChanged{1, kB});
  rig.event(event::UrlChanged{1, "http://a.example/masik"});
  EXPECT_TRUE(rig.tab_view(1)->zooms.empty()) << "100% needs no change on a fresh view";
  // Zooming the site in tab 1 zooms tab 0 (the same site) as well.
  rig.send(R"({"type":"zoom.out"})");
  EXPECT_EQ(rig.tab_view(1)->zooms.back(), 0.9);
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 0.9);
  // A woken tab's new view is set again when its page commits.
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("zoom.level").back()), R"({"percent":90})");

  // An internal page is zoomed while it is shown, and nothing is kept for it.
  rig.event(event::UrlChanged{0, "velko://localhost/settings/"});
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 1.0);
  rig.send(R"({"type":"zoom.in"})");
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 1.1);
  rig.event(event::UrlChanged{0, "velko://localhost/history/"});
  EXPECT_EQ(rig.tab_view(0)->zooms.back(), 1.0);
  EXPECT_EQ(SiteZoom(rig.dir.path() / "data" / "site_zoom.json").sites(),
            (std::map<std::string, int, std::less<>>{{"a.example", 90}}));
}

}  // namespace
}  // namespace velko::testing
