/*
 * Checks the tab model by itself, without views or a shell: the order of the list, ids, the active
 * tab, times of last use and the stack of closed tabs. The fake clock must outlive the Tabs object
 * built on it and stands still between advances, so times can be compared exactly. The shell
 * builds on these rules, so a change here also shows in how tabs switch, sleep and reopen.
 */
#include "shell/tabs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/fake_clock.h"

namespace velko {
namespace {

using testing::FakeClock;

std::vector<TabState> states(const Tabs& tabs) {
  std::vector<TabState> out;
  for (const auto& t : tabs.snapshot()) out.push_back(t.state);
  return out;
}

TEST(Tabs, OpenAppendsActivatesAndNeverReusesIds) {
  FakeClock clock;
  Tabs tabs(clock);
  EXPECT_EQ(tabs.open("https://a.example/"), 0u);
  EXPECT_EQ(tabs.open("https://b.example/"), 1u);
  tabs.activate(0);
  EXPECT_EQ(tabs.open("https://c.example/"), 2u);  // appended at the end, not after the active tab
  auto snap = tabs.snapshot();
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap[2].url, "https://c.example/");
  EXPECT_EQ(snap[2].title, "https://c.example/");  // title starts as the url
  EXPECT_EQ(states(tabs), (std::vector{TabState::Background, TabState::Background, TabState::Active}));
  EXPECT_EQ(tabs.active(), 2u);
  (void)tabs.close(2);
  // Id 2 was freed just before, yet the next one is 3; a late message for a closed tab therefore
  // cannot reach a newer one.
  EXPECT_EQ(tabs.open("x"), 3u);
}

TEST(Tabs, SetUrlRefreshesLastActiveButSetTitleDoesNot) {
  FakeClock clock;
  Tabs tabs(clock);
  const TabId id = tabs.open("https://a.example/");
  const auto opened = tabs.get(id)->last_active;
  clock.advance(std::chrono::seconds(50));
  tabs.set_title(id, "A");
  EXPECT_EQ(tabs.get(id)->last_active, opened);
  tabs.set_url(id, "https://a.example/2");
  EXPECT_EQ(tabs.get(id)->last_active, opened + std::chrono::seconds(50));
  EXPECT_EQ(tabs.get(id)->title, "A");
  tabs.set_url(99, "ignored");  // unknown ids change nothing
  EXPECT_EQ(tabs.size(), 1u);
}

// The model does not check the id: it stores 42 and leaves no tab active. Callers have to check
// first.
TEST(Tabs, ActivateUnknownIdClearsEveryActiveState) {
  FakeClock clock;
  Tabs tabs(clock);
  tabs.open("a");
  tabs.open("b");
  tabs.activate(42);
  EXPECT_EQ(tabs.active(), 42u);
  EXPECT_EQ(states(tabs), (std::vector{TabState::Background, TabState::Background}));
}

TEST(Tabs, ClosingActivePicksLastTabOfList) {
  FakeClock clock;
  Tabs tabs(clock);
  tabs.open("a");
  tabs.open("b");
  tabs.open("c");
  tabs.activate(1);
  clock.advance(std::chrono::seconds(7));
  auto out = tabs.close(1);
  EXPECT_TRUE(out.found);
  EXPECT_TRUE(out.was_active);
  EXPECT_EQ(tabs.active(), 2u);  // the last tab, not the neighbour on the left
  EXPECT_EQ(tabs.get(2)->state, TabState::Active);
  // Taking over counts as use, so the idle time of the new active tab starts again from now.
  EXPECT_EQ(tabs.get(2)->last_active, clock.now());

  out = tabs.close(0);  // a background tab: the active one stays
  EXPECT_FALSE(out.was_active);
  EXPECT_EQ(tabs.active(), 2u);
  out = tabs.close(2);
  EXPECT_TRUE(out.now_empty);
  EXPECT_EQ(tabs.active(), std::nullopt);
}

TEST(Tabs, ClosedStackKeepsSixteenNewestAndSkipsBlank) {
  FakeClock clock;
  Tabs tabs(clock);
  // Seventeen closes against room for sixteen push out site0, the oldest.
  for (int i = 0; i < 17; ++i) {
    const TabId id = tabs.open("https://site" + std::to_string(i) + ".example/");
    tabs.set_title(id, "T" + std::to_string(i));
    (void)tabs.close(id);
  }
  // Had these two been kept, site1 and site2 would have been dropped as well and site3 would be at
  // the front.
  for (const char* url : {"", "about:blank"}) {
    (void)tabs.close(tabs.open(url));
  }
  auto closed = tabs.closed();
  ASSERT_EQ(closed.size(), Tabs::kMaxClosed);
  EXPECT_EQ(closed.front().url, "https://site1.example/");
  auto top = tabs.pop_closed();
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, (ClosedTab{"https://site16.example/", "T16"}));
  EXPECT_EQ(tabs.pop_closed()->url, "https://site15.example/");
}

// These names appear as tab states in the updates sent to the chrome, so renaming one changes that
// message format.
TEST(Tabs, StateNames) {
  EXPECT_EQ(tab_state_name(TabState::Active), "active");
  EXPECT_EQ(tab_state_name(TabState::Background), "background");
  EXPECT_EQ(tab_state_name(TabState::Sleeping), "sleeping");
}

}  // namespace
}  // namespace velko
