/*
 * Checks how addresses from outside the browser become tabs, both when given at start-up through
 * RigOptions and when handed to a running shell through open_external. A Rig wires the shell to
 * recording fakes, so the tab list can be compared with the views the factory was asked for and
 * the operations the window received.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/rig.h"

namespace velko::testing {
namespace {

std::vector<std::string> tab_urls(Rig& rig) {
  std::vector<std::string> out;
  for (const auto& t : rig.shell->tabs.snapshot()) out.push_back(t.url);
  return out;
}

TEST(ExternalOpen, CommandLineAddressesReplaceTheHomepageAndOpenInOrder) {
  RigOptions o;
  o.open_at_start = {"https://a.example/", "file:///tmp/b.html", "velko://localhost/history/"};
  Rig rig(o);
  EXPECT_EQ(tab_urls(rig), o.open_at_start);
  ASSERT_EQ(rig.factory.content_configs.size(), 3u);
  EXPECT_EQ(rig.factory.content_configs[0].load_url, "https://a.example/");
  EXPECT_EQ(rig.factory.content_configs[1].load_url, "file:///tmp/b.html");
  EXPECT_EQ(rig.factory.content_configs[2].load_url, "http://velko.localhost/history/");
  EXPECT_EQ(rig.shell->tabs.active(), rig.shell->tabs.snapshot().back().id);  // the last one given
}

TEST(ExternalOpen, WithoutAddressesStartUpIsTheHomepageAlone) {
  Rig rig;
  EXPECT_EQ(tab_urls(rig), std::vector<std::string>{"velko://localhost/newtab/"});
  // Only a hand-over raises the window; an ordinary start must leave no "front" among the
  // operations.
  EXPECT_TRUE(std::find(rig.window.ops.begin(), rig.window.ops.end(), "front") == rig.window.ops.end());
}

TEST(ExternalOpen, HandedOverAddressesOpenAsNewTabsAndRaiseTheWindow) {
  Rig rig;
  rig.shell->open_external({"https://a.example/", "https://b.example/x"});
  EXPECT_EQ(tab_urls(rig),
            (std::vector<std::string>{"velko://localhost/newtab/", "https://a.example/", "https://b.example/x"}));
  EXPECT_EQ(rig.shell->tabs.get(*rig.shell->tabs.active())->url, "https://b.example/x");
  ASSERT_FALSE(rig.window.ops.empty());
  EXPECT_EQ(rig.window.ops.back(), "front");

  // A second start with nothing to open only brings the window forward.
  rig.window.ops.clear();
  rig.shell->open_external({});
  EXPECT_EQ(rig.shell->tabs.size(), 3u);
  EXPECT_EQ(rig.window.ops, std::vector<std::string>{"front"});
}

TEST(ExternalOpen, AddressesOutsideTheLaunchRulesAreSkipped) {
  Rig rig;
  // One refused address does not stop the rest: the first three are dropped and the fourth still
  // opens.
  rig.shell->open_external({"javascript:alert(1)", "example.com", "data:text/html,x", "https://ok.example/"});
  EXPECT_EQ(tab_urls(rig), (std::vector<std::string>{"velko://localhost/newtab/", "https://ok.example/"}));
}

TEST(ExternalOpen, LeavesFullScreenFirst) {
  Rig rig;
  // Tab 0 is the homepage tab made at start-up.
  rig.event(event::FullscreenChanged{0, true});
  ASSERT_TRUE(rig.shell->fullscreen);
  rig.shell->open_external({"https://a.example/"});
  EXPECT_FALSE(rig.shell->fullscreen);
  EXPECT_EQ(rig.shell->tabs.size(), 2u);
}

}  // namespace
}  // namespace velko::testing
