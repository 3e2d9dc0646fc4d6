/*
 * Runs the whole shell against fake views, window, clock and timers, and checks how tabs open,
 * switch, sleep, wake, close and come back. A test acts through rig.send, which delivers JSON
 * messages, or rig.event, which delivers engine and system events. It then reads the outcome from
 * the tab model in shell->tabs, from the fake views and from the payloads pushed to the chrome.
 * Idle sleep needs two steps in order: advance the clock, then deliver a Tick. Each test builds
 * its own Rig, whose start-up tab has id 0, so the ids in the messages follow from the order of
 * opening.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "shell/rig.h"

namespace velko::testing {
namespace {

using States = std::vector<std::pair<uint64_t, std::string>>;
using Strings = std::vector<std::string>;

// Settings under which a tab loses its view as soon as another tab becomes active. The defaults
// keep background views alive, so tests of freezing and waking start from here.
Settings sleepy() {
  Settings s = new_settings("");
  s.disable_background_tab_sleep = false;
  return s;
}

TEST(TabScenarios, StartUpOpensHomepageTabThenChromeThenHud) {
  Rig rig;
  EXPECT_EQ(rig.shell->tabs.active(), 0u);
  ASSERT_EQ(rig.factory.content_configs.size(), 1u);
  const auto& cfg = rig.factory.content_configs[0];
  EXPECT_EQ(cfg.url, "velko://localhost/newtab/");
  EXPECT_EQ(cfg.load_url, "http://velko.localhost/newtab/");
  // The statement is exactly 24 characters long, so this also checks that the id is set before
  // anything else in the script runs.
  EXPECT_EQ(cfg.init_scripts.own.substr(0, 24), "window.__VELKO_TAB_ID=0;");
  EXPECT_EQ(cfg.background, kLightBackground);
  EXPECT_TRUE(rig.tab_view(0)->visible);
  // The chrome takes the top 112 rows and the page gets the rest without overlap: 112 + 688 = 800.
  EXPECT_EQ(*rig.tab_view(0)->bounds, (Rect{0, 112, 1280, 688}));
  EXPECT_EQ(*rig.chrome().bounds, (Rect{0, 0, 1280, 112}));
  EXPECT_TRUE(rig.hud().visible);  // the new-tab page shows the version badge
}

TEST(TabScenarios, FatalAndNonFatalViewFailuresAtStartUp) {
  // Each pass sets one flag on fresh options through a pointer to member, so the two failures are
  // tested apart. Either one must escape from the Rig constructor.
  for (auto fail : {&RigOptions::fail_first_content, &RigOptions::fail_chrome}) {
    RigOptions o;
    o.*fail = true;
    EXPECT_THROW(Rig rig(o), std::runtime_error);
  }
  // The HUD is optional: start-up goes on with a null pointer, and whatever reports to the HUD
  // later has to cope with that.
  RigOptions no_hud;
  no_hud.with_hud = false;
  Rig rig(no_hud);
  EXPECT_EQ(rig.shell->hud, nullptr);
  EXPECT_EQ(rig.shell->tabs.active(), 0u);
  rig.send(R"({"type":"hud.ready"})");  // nothing to push to
  rig.event(event::UpdateAvailable{"0.1.3", "0.2.0", "https://dl.example/v.msi", ""});
  // The newer version is remembered even though there is no HUD to announce it.
  EXPECT_EQ(rig.shell->pending_update_latest, "0.2.0");
}

TEST(TabScenarios, OpeningAppendsAndKeepsViewsWhileSleepIsOff) {
  Rig rig;  // disable_background_tab_sleep is true by default
  rig.send(R"({"type":"tab.new"})");
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"  https://a.example/  "}})");
  // Tab 0 comes from start-up, so the two messages made tabs 1 and 2. Background here means hidden
  // with a live view, as the next checks confirm.
  EXPECT_EQ(rig.last_tab_states(), (States{{0, "background"}, {1, "background"}, {2, "active"}}));
  EXPECT_EQ(rig.shell->tabs.get(2)->url, "https://a.example/");
  // Until the page reports a title, the trimmed address stands in for it.
  EXPECT_EQ(rig.shell->tabs.get(2)->title, "https://a.example/");
  for (TabId id : {0, 1, 2}) EXPECT_TRUE(rig.has_live_view(id)) << id;
  EXPECT_FALSE(rig.tab_view(0)->visible);
  EXPECT_FALSE(rig.tab_view(1)->visible);
  EXPECT_TRUE(rig.tab_view(2)->visible);
  auto nav = rig.chrome_payloads("nav.update");
  ASSERT_FALSE(nav.empty());
  EXPECT_EQ(member(nav.back(), "url").text, "https://a.example/");
}

TEST(TabScenarios, UnsupportedSchemesOpenTheNewTabPage) {
  struct Case {
    const char* url;
    const char* stored;
  };
  // An address that is not accepted does not make opening fail: a tab still appears, with the
  // new-tab address stored instead. Typed input in nav.go follows other rules, where plain words
  // become a search.
  const Case cases[] = {
      {"HTTPS://A.EXAMPLE/", "velko://localhost/newtab/"},  // scheme tests are case-sensitive
      {"ftp://files.example/", "velko://localhost/newtab/"},        {"   ", "velko://localhost/newtab/"},
      {"velko://localhost/history/", "velko://localhost/history/"}, {"http://b.example/", "http://b.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Rig rig;
    auto id = rig.shell->open_new_tab_with(c.url);
    ASSERT_TRUE(id);
    EXPECT_EQ(rig.shell->tabs.get(*id)->url, c.stored);
  }
}

// Freezing destroys the view but keeps the tab and its address in the model; waking builds a new
// view from that address.
TEST(TabScenarios, FreezeOnSwitchAndWakeWithLastAddress) {
  Rig rig(RigOptions{sleepy()});
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://b.example/"}})");
  EXPECT_FALSE(rig.has_live_view(0));
  // The fake can still be inspected after the shell has dropped it, while has_live_view asks
  // whether the shell holds a view now.
  EXPECT_TRUE(rig.tab_view(0)->closed);
  EXPECT_EQ(rig.last_tab_states(), (States{{0, "sleeping"}, {1, "active"}}));

  rig.event(event::UrlChanged{1, "https://b.example/page2"});
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_TRUE(rig.has_live_view(0));
  // One view from start-up and one from waking: a closed view is never revived.
  EXPECT_EQ(rig.factory.created_for(0), 2);
  EXPECT_EQ(rig.tab_view(0)->loads.front(), "http://velko.localhost/newtab/");
  EXPECT_EQ(rig.tab_view(0)->focus_moves, 1);  // a woken view gets the keyboard
  EXPECT_FALSE(rig.has_live_view(1));
  rig.send(R"({"type":"tab.activate","payload":{"id":1}})");
  EXPECT_EQ(rig.tab_view(1)->loads.front(), "https://b.example/page2");
  EXPECT_EQ(rig.shell->views.size(), 1u);  // only the active tab keeps a view
}

TEST(TabScenarios, ANotificationClickShowsTheSitesTabAwakeOrAsleep) {
  Rig rig(RigOptions{sleepy()});
  rig.event(event::UrlChanged{0, "https://posta.example/inbox"});
  // The pauses give the two posta.example tabs different times of last use, so the choice between
  // tabs 0 and 1 cannot be a tie.
  rig.clock.advance(std::chrono::minutes(1));
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://posta.example/irok"}})");
  rig.clock.advance(std::chrono::minutes(1));
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://hirek.example/"}})");
  ASSERT_FALSE(rig.has_live_view(1));

  // Of the site's two tabs, the one used last; asleep, it wakes where it was.
  rig.event(event::NotificationClicked{"https://posta.example"});
  EXPECT_EQ(rig.shell->tabs.active(), 1u);
  ASSERT_TRUE(rig.has_live_view(1));
  EXPECT_EQ(rig.tab_view(1)->loads.front(), "https://posta.example/irok");
  EXPECT_TRUE(rig.tab_view(1)->visible);
  EXPECT_EQ(rig.last_tab_states(), (States{{0, "sleeping"}, {1, "active"}, {2, "sleeping"}}));

  // The active tab shows the site already: nothing moves. A site no tab shows any more
  // leaves the tabs as they are.
  rig.clear_records();
  rig.event(event::NotificationClicked{"https://posta.example"});
  rig.event(event::NotificationClicked{"https://bolt.example"});
  EXPECT_EQ(rig.shell->tabs.active(), 1u);
  EXPECT_TRUE(rig.chrome_payloads("tabs.update").empty());
}

TEST(TabScenarios, ClosingTheActiveTabWakesTheOneThatTakesOver) {
  Rig rig(RigOptions{sleepy()});
  rig.event(event::UrlChanged{0, "https://a.example/"});
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://b.example/"}})");
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://c.example/"}})");
  // Tab 0 becomes active again and tabs 1 and 2 are both asleep, so whichever takes over after the
  // close needs a new view.
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  ASSERT_FALSE(rig.has_live_view(2));
  rig.clear_records();

  rig.send(R"({"type":"tab.close.active"})");  // tab 2, the last of the list, takes over asleep
  EXPECT_EQ(rig.shell->tabs.active(), 2u);
  ASSERT_TRUE(rig.has_live_view(2));
  EXPECT_EQ(rig.tab_view(2)->loads.front(), "https://c.example/");
  EXPECT_TRUE(rig.tab_view(2)->visible);
  // Bounds are optional on the fake, so a value here shows that the new view was laid out as well
  // as created and shown.
  EXPECT_TRUE(rig.tab_view(2)->bounds.has_value());
  EXPECT_EQ(rig.shell->views.size(), 1u);
  EXPECT_EQ(rig.last_tab_states(), (States{{1, "sleeping"}, {2, "active"}}));
  EXPECT_EQ(member(rig.chrome_payloads("nav.update").back(), "url").text, "https://c.example/");

  // Closing a background tab leaves the active one as it is.
  rig.clear_records();
  // The count is taken before the close, so a needless rebuild of the active view would show up
  // even if the tab states looked right.
  const int views_made = rig.factory.created_for(2);
  rig.send(R"({"type":"tab.close","payload":{"id":1}})");
  EXPECT_EQ(rig.factory.created_for(2), views_made);
  EXPECT_EQ(rig.last_tab_states(), (States{{2, "active"}}));
}

TEST(TabScenarios, ActivatingATabThatIsGoneChangesNothing) {
  // Both sleep modes are tried because switching with sleep on also freezes the tab being left. A
  // stale id must not cost the active tab its view.
  for (Settings s : {new_settings(""), sleepy()}) {
    Rig rig(RigOptions{s});
    rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://b.example/"}})");
    rig.send(R"({"type":"tab.close","payload":{"id":0}})");
    rig.window.maximized = true;
    // Full screen makes an early side effect visible: had the shell left it before checking the
    // id, window operations would be recorded. The records are cleared afterwards so that entering
    // it does not count.
    rig.event(event::FullscreenChanged{1, true});
    rig.clear_records();
    rig.window.ops.clear();
    // Id 0 existed and was closed, id 77 was never given out; both must be turned down before the
    // model is touched, since Tabs::activate with an unknown id leaves no tab active.
    rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
    rig.send(R"({"type":"tab.activate","payload":{"id":77}})");
    EXPECT_EQ(rig.shell->tabs.active(), 1u);
    EXPECT_EQ(rig.shell->tabs.get(1)->state, TabState::Active);
    EXPECT_TRUE(rig.has_live_view(1));
    EXPECT_TRUE(rig.shell->fullscreen);
    EXPECT_TRUE(rig.window.ops.empty());
    EXPECT_TRUE(rig.chrome().pushes().empty());
  }
}

TEST(TabScenarios, ReopeningLeavesFullScreenFirst) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
  rig.send(R"({"type":"tab.close","payload":{"id":1}})");
  // The window is maximized before full screen begins, so leaving has a state to restore: full
  // screen goes off first, then the window is maximized again.
  rig.window.maximized = true;
  rig.event(event::FullscreenChanged{0, true});
  rig.window.ops.clear();
  rig.send(R"({"type":"tab.reopen"})");
  EXPECT_FALSE(rig.shell->fullscreen);
  EXPECT_EQ(rig.window.ops, (Strings{"fullscreen off", "maximize"}));
  EXPECT_TRUE(rig.chrome().visible);
  // The reopened tab gets id 2, because id 1 is not used again after its close.
  EXPECT_EQ(rig.shell->tabs.active(), 2u);
  EXPECT_TRUE(rig.tab_view(2)->visible);
}

TEST(TabScenarios, FailedWakeLeavesTabActiveWithoutView) {
  Rig rig(RigOptions{sleepy()});
  rig.send(R"({"type":"tab.new"})");
  // Only the next content view fails to be created, which is the one tab 0 needs to wake.
  rig.factory.fail_next_content = 1;
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  // The switch is not rolled back. With tab 1 frozen too, no tab has a view at this point, so code
  // must not assume that the active tab has one.
  EXPECT_EQ(rig.shell->tabs.active(), 0u);
  EXPECT_FALSE(rig.has_live_view(0));
  EXPECT_FALSE(rig.has_live_view(1));  // frozen anyway
}

TEST(TabScenarios, ClosePicksLastTabAndKeepsAtLeastOne) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://b.example/"}})");
  rig.send(R"({"type":"tab.activate","payload":{"id":1}})");
  rig.send(R"({"type":"tab.close","payload":{"id":1}})");
  EXPECT_EQ(rig.shell->tabs.active(), 2u);  // the last tab of the list, not the neighbour
  EXPECT_TRUE(rig.tab_view(1)->closed);
  rig.send(R"({"type":"tab.close","payload":{"id":0}})");  // background tab: active unchanged
  EXPECT_EQ(rig.shell->tabs.active(), 2u);
  rig.send(R"({"type":"tab.close.active"})");
  // Closing the only remaining tab opens a new-tab page in its place, under the next unused id.
  EXPECT_EQ(rig.last_tab_states(), (States{{3, "active"}}));
  EXPECT_EQ(rig.shell->tabs.get(3)->url, "velko://localhost/newtab/");

  // The closed tabs come back newest first, each at the end with a new id and its title.
  rig.event(event::TitleChanged{3, "Új lap"});
  // Tabs were closed in the order 1, 0, 2, so the stack holds a.example, the new-tab page and
  // b.example, with b.example on top. The three reopens take them from the top down.
  rig.send(R"({"type":"tab.reopen"})");
  auto tabs = rig.shell->tabs.snapshot();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[1].id, 4u);
  EXPECT_EQ(tabs[1].url, "https://b.example/");
  rig.send(R"({"type":"tab.reopen"})");
  EXPECT_EQ(rig.shell->tabs.snapshot().back().url, "velko://localhost/newtab/");
  rig.send(R"({"type":"tab.reopen"})");
  EXPECT_EQ(rig.shell->tabs.snapshot().back().url, "https://a.example/");
  const size_t before = rig.shell->tabs.size();
  rig.send(R"({"type":"tab.reopen"})");  // empty stack: nothing happens
  EXPECT_EQ(rig.shell->tabs.size(), before);
}

TEST(TabScenarios, ReopenKeepsTitle) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
  // The title is stored with the closed entry, so the reopened tab shows "Alfa" before its page
  // reports anything.
  rig.event(event::TitleChanged{1, "Alfa"});
  rig.send(R"({"type":"tab.close","payload":{"id":1}})");
  rig.send(R"({"type":"tab.reopen"})");
  EXPECT_EQ(rig.shell->tabs.snapshot().back().title, "Alfa");
  EXPECT_EQ(rig.shell->tabs.snapshot().back().id, 2u);
}

TEST(TabScenarios, CyclingWrapsBothWays) {
  Rig rig;
  rig.send(R"({"type":"tab.cycle","payload":{"backwards":false}})");  // one tab: re-activated
  EXPECT_EQ(rig.shell->tabs.active(), 0u);
  EXPECT_FALSE(rig.chrome_payloads("nav.update").empty());

  rig.send(R"({"type":"tab.new"})");
  rig.send(R"({"type":"tab.new"})");
  // Tab 2 was opened last and is active, so the three moves go 2 to 0, 0 to 2 and 2 to 1.
  rig.send(R"({"type":"tab.cycle","payload":{"backwards":false}})");
  EXPECT_EQ(rig.shell->tabs.active(), 0u);  // forward from the last goes to the first
  rig.send(R"({"type":"tab.cycle","payload":{"backwards":true}})");
  EXPECT_EQ(rig.shell->tabs.active(), 2u);  // backward from the first goes to the last
  rig.send(R"({"type":"tab.cycle","payload":{"backwards":true}})");
  EXPECT_EQ(rig.shell->tabs.active(), 1u);
}

TEST(TabScenarios, SoftSleepAfterIdleTimeWithMediaHostRule) {
  struct Case {
    uint64_t secs;
    const char* url;
    int awake_until;  // seconds idle at which it falls asleep
  };
  // Media hosts stay awake three times as long as the setting: 300 gives 900 and 600 gives 1800.
  // The mixed-case address with www shows that neither letter case nor that prefix defeats the
  // host match.
  const Case cases[] = {
      {300, "https://a.example/", 300},
      {300, "https://www.YouTube.com/watch?v=1", 900},
      {600, "https://twitch.tv/x", 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Settings s = new_settings("");
    s.disable_background_tab_sleep = false;
    s.tab_sleep_after_secs = c.secs;
    Rig rig(RigOptions{s});
    // With sleep on, the switch back to tab 0 would freeze tab 1 at once and leave nothing for the
    // idle rule to act on. It is turned on again below, before time moves.
    rig.shell->settings.disable_background_tab_sleep = true;  // open two tabs without freezing
    (void)rig.shell->open_new_tab_with(c.url);
    rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
    rig.shell->settings.disable_background_tab_sleep = false;
    ASSERT_TRUE(rig.has_live_view(1));

    // One second short of the limit the tab stays awake, and at the limit itself it sleeps: with
    // 300, idle for 299 keeps the view and 300 closes it.
    rig.clock.advance(std::chrono::seconds(c.awake_until - 1));
    rig.event(event::Tick{});
    EXPECT_TRUE(rig.has_live_view(1));
    rig.clock.advance(std::chrono::seconds(1));
    rig.event(event::Tick{});
    EXPECT_FALSE(rig.has_live_view(1));
    EXPECT_EQ(rig.last_tab_states(), (States{{0, "active"}, {1, "sleeping"}}));
    EXPECT_TRUE(rig.has_live_view(0));  // the active tab never sleeps
  }
}

// A closed view leaves one release owing, and the next Tick carries it out and settles it. The
// count therefore goes 0, 1, 1, 2.
TEST(TabScenarios, MemoryOfClosedViewsIsHandedBackAtTheNextTickOnly) {
  Settings s = new_settings("");
  s.disable_background_tab_sleep = false;
  s.tab_sleep_after_secs = 60;
  Rig rig(RigOptions{s});
  rig.event(event::Tick{});
  EXPECT_EQ(rig.platform.memory_releases, 0);  // nothing was closed

  (void)rig.shell->open_new_tab_with("https://a.example/");  // freezes tab 0 at once
  ASSERT_FALSE(rig.has_live_view(0));
  EXPECT_EQ(rig.platform.memory_releases, 0);  // not while the engine is still tearing it down
  rig.event(event::Tick{});
  EXPECT_EQ(rig.platform.memory_releases, 1);
  rig.event(event::Tick{});
  EXPECT_EQ(rig.platform.memory_releases, 1);

  rig.send(R"({"type":"tab.close","payload":{"id":1}})");  // a closed tab's view as well
  rig.event(event::Tick{});
  EXPECT_EQ(rig.platform.memory_releases, 2);
}

TEST(TabScenarios, MemoryIsHandedBackOnceAfterABurstOfLoadsSettles) {
  Rig rig;
  // Counts pending timers by thread name, so timers set for other purposes do not disturb the
  // result.
  auto memory_timers = [&] {
    return std::count_if(rig.timers.pending.begin(), rig.timers.pending.end(),
                         [](const FakeTimers::Pending& p) { return p.thread_name == "velko-memory"; });
  };
  rig.timers.pending.clear();
  rig.event(event::LoadingChanged{true});
  EXPECT_EQ(memory_timers(), 0);  // nothing to hand back while a page is loading
  // The loads finish at 0, 1 and 2 seconds on the fake clock, close enough together to share one
  // timer.
  for (int i = 0; i < 3; ++i) {
    rig.event(event::LoadingChanged{false});
    rig.clock.advance(std::chrono::seconds(1));
  }
  ASSERT_EQ(memory_timers(), 1);  // one release covers the whole burst, a few seconds on
  EXPECT_GE(rig.timers.pending.back().delay, std::chrono::seconds(1));
  EXPECT_EQ(rig.platform.memory_releases, 0);
  // Fired timers leave the pending list, so the count of 1 further down stands for a newly started
  // timer.
  rig.timers.fire_all();
  EXPECT_EQ(rig.platform.memory_releases, 1);

  rig.clock.advance(std::chrono::seconds(1));  // past the pending one: the next load starts a new one
  rig.event(event::LoadingChanged{false});
  EXPECT_EQ(memory_timers(), 1);
  rig.timers.fire_all();
  EXPECT_EQ(rig.platform.memory_releases, 2);
}

TEST(TabScenarios, NavigationInBackgroundPostponesSleepAndZeroDisablesIt) {
  Settings s = new_settings("");
  s.tab_sleep_after_secs = 300;
  Rig rig(RigOptions{s});
  (void)rig.shell->open_new_tab_with("https://a.example/");
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  rig.shell->settings.disable_background_tab_sleep = false;
  rig.clock.advance(std::chrono::seconds(200));
  // A navigation counts as use even in the background. At the Tick 400 seconds have passed since
  // the switch but only 200 since this event, which is under the limit of 300.
  rig.event(event::UrlChanged{1, "https://a.example/next"});
  rig.clock.advance(std::chrono::seconds(200));
  rig.event(event::Tick{});
  EXPECT_TRUE(rig.has_live_view(1));
  // Zero means no idle sleep at all, not sleep at once: the tab keeps its view after 5200 idle
  // seconds.
  rig.shell->settings.tab_sleep_after_secs = 0;
  rig.clock.advance(std::chrono::seconds(5000));
  rig.event(event::Tick{});
  EXPECT_TRUE(rig.has_live_view(1));
  rig.shell->settings.tab_sleep_after_secs = 300;
  // The limit is back and long exceeded, so the switch alone now keeps the tab awake.
  rig.shell->settings.disable_background_tab_sleep = true;
  rig.event(event::Tick{});
  EXPECT_TRUE(rig.has_live_view(1));
}

TEST(TabScenarios, AudioDoesNotProtectFromFreezeAndShowsInStrip) {
  Rig rig(RigOptions{sleepy()});
  rig.event(event::AudioChanged{0, true});
  auto updates = rig.chrome_payloads("tabs.update");
  EXPECT_TRUE(member(member(updates.back(), "tabs").items[0], "audio_playing").boolean);
  rig.send(R"({"type":"tab.new"})");
  EXPECT_FALSE(rig.has_live_view(0));
  // The audio flag belongs to the tab and not to its view, so the strip still reports it after the
  // freeze.
  EXPECT_TRUE(member(member(rig.chrome_payloads("tabs.update").back(), "tabs").items[0], "audio_playing").boolean);
}

TEST(TabScenarios, NavigateResolvesStoresAndLoads) {
  struct Case {
    const char* input;
    const char* stored;
    const char* loaded;
  };
  const Case cases[] = {
      {"  ", "about:blank", "about:blank"},
      {"example.com", "https://example.com", "https://example.com"},
      {"localhost/x", "https://localhost/x", "https://localhost/x"},
      {"weather", "https://search.brave.com/search?q=weather", "https://search.brave.com/search?q=weather"},
      {"A&B 1+1", "https://search.brave.com/search?q=A%26B+1%2B1", "https://search.brave.com/search?q=A%26B+1%2B1"},
      {"name:1234", "name:1234", "name:1234"},
      {"://x", "https://search.brave.com/search?q=%3A%2F%2Fx", "https://search.brave.com/search?q=%3A%2F%2Fx"},
      {"velko://localhost/settings/", "velko://localhost/settings/", "http://velko.localhost/settings/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Rig rig;
    // Quoting escapes the input, so any case text stays a valid JSON string inside the message.
    rig.send(std::string(R"({"type":"nav.go","payload":{"input":)") + json::quote(c.input) + "}}");
    EXPECT_EQ(rig.shell->tabs.get(0)->url, c.stored);
    EXPECT_EQ(rig.tab_view(0)->loads.back(), c.loaded);
  }
}

TEST(TabScenarios, NavigateRebuildsSleepingActiveTabButLoadUrlDoesNot) {
  Rig rig;
  // Dropping the views directly leaves the model untouched, so tab 0 still counts as active.
  rig.shell->views.clear();  // the active tab lost its view
  rig.shell->load_url_in_active("https://kept.example/");
  EXPECT_FALSE(rig.has_live_view(0));
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://kept.example/");
  rig.send(R"({"type":"nav.go","payload":{"input":"https://a.example/"}})");
  EXPECT_TRUE(rig.has_live_view(0));
  EXPECT_EQ(rig.tab_view(0)->loads.front(), "https://a.example/");
}

TEST(TabScenarios, NoActiveTabMeansNavigationChangesNothing) {
  Rig rig;
  (void)rig.shell->tabs.close(0);  // the model alone: no tab, no active id
  rig.clear_records();
  rig.send(R"({"type":"nav.go","payload":{"input":"https://a.example/"}})");
  rig.send(R"({"type":"nav.homepage"})");
  rig.shell->push_nav_update();
  EXPECT_TRUE(rig.chrome().pushes().empty());
  EXPECT_TRUE(rig.tab_view(0)->loads.empty());
  // Unlike the navigation update, the tab list is pushed even with no tab, and the active id is
  // then an explicit null.
  rig.shell->push_tabs_update();
  EXPECT_EQ(rig.last_active_text(), "null");
}

TEST(TabScenarios, UnknownActiveIdIsIgnored) {
  Rig rig;
  rig.clear_records();
  rig.send(R"({"type":"tab.activate","payload":{"id":77}})");
  EXPECT_EQ(rig.shell->tabs.active(), 0u);
  EXPECT_TRUE(rig.chrome_payloads("tabs.update").empty());
  // The ignored message pushed nothing and the records were cleared, so a push by hand is needed
  // to read the state back.
  rig.shell->push_tabs_update();
  EXPECT_EQ(rig.last_active_text(), "0");
  EXPECT_EQ(rig.last_tab_states(), (States{{0, "active"}}));
  EXPECT_TRUE(rig.tab_view(0)->visible);
}

}  // namespace
}  // namespace velko::testing
