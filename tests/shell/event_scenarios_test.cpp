/*
 * Feeds host events into the shell, such as full-screen changes, new-window requests, address and
 * title reports, downloads, ticks and updater results, mixed with JSON messages, and checks the
 * state, the views, the store and the pushes that follow. Delayed work does not run by itself:
 * timers wait in rig.timers until the test fires them, and events posted to the proxy must be
 * handed back to the rig. Time is moved by hand as well, with unix_now for stored dates and clock
 * for intervals. The order of events matters, since many checks depend on which tab is active.
 */
#include <gtest/gtest.h>

#include "shell/rig.h"

namespace velko::testing {
namespace {

using Strings = std::vector<std::string>;

TEST(FullScreen, OnlyTheActiveTabAndTheMaximisedRoundTrip) {
  // Both starting states are needed, because leaving full screen must bring back the one the
  // window had before.
  for (bool maximised : {true, false}) {
    SCOPED_TRACE(maximised);
    Rig rig;
    // Opens tab 1 as the active tab and leaves tab 0 in the background.
    rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://video.example/"}})");
    // Set directly on the fake, so it adds no entry to window.ops.
    rig.window.maximized = maximised;
    rig.clear_records();

    rig.event(event::FullscreenChanged{0, true});  // a background tab: ignored
    EXPECT_FALSE(rig.shell->fullscreen);
    EXPECT_TRUE(rig.window.ops.empty());

    rig.event(event::FullscreenChanged{1, true});
    EXPECT_TRUE(rig.shell->fullscreen);
    // The window is restored before it goes full screen in both rounds, also when it was not
    // maximised.
    EXPECT_EQ(rig.window.ops, (Strings{"restore", "fullscreen on"}));
    EXPECT_FALSE(rig.chrome().visible);
    EXPECT_FALSE(rig.hud().visible);
    // With the chrome hidden the tab gets the whole 1280 by 800 window, with no strip left out at
    // the top.
    EXPECT_EQ(*rig.tab_view(1)->bounds, (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(rig.tab_view(1)->focus_moves, 1);
    EXPECT_EQ(rig.factory.stack->back(), "raise tab1");  // the video above everything

    // Entering full screen starts one timer of 160 ms. Firing it posts an event to the proxy, and
    // the page is told to resize when the shell handles that event.
    ASSERT_EQ(rig.timers.pending.size(), 1u);
    EXPECT_EQ(rig.timers.pending[0].delay, std::chrono::milliseconds(160));
    rig.timers.fire_all();
    ASSERT_EQ(rig.proxy->posted.size(), 1u);
    // Plays the part of the event loop: the posted event does nothing until it is dispatched.
    rig.event(std::move(rig.proxy->posted[0]));
    EXPECT_EQ(rig.tab_view(1)->plain_scripts(),
              (Strings{"(function(){try{window.dispatchEvent(new Event('resize'));}catch(_){}})();"}));

    // While in full screen, page messages and the overlay do not bring the chrome back up.
    rig.factory.stack->clear();
    rig.send(R"({"type":"chrome.overlay","payload":{"expanded":true}})");
    rig.event(event::UrlChanged{1, "https://video.example/#t"});
    // An address change normally ends with the chrome and then the HUD being raised. In full
    // screen that would put the chrome over the video.
    for (const auto& op : *rig.factory.stack) EXPECT_NE(op, "raise chrome");
    EXPECT_FALSE(rig.chrome().visible);
    // Takes the overlay request back, so that leaving full screen returns to the ordinary layout
    // with the HUD on top.
    rig.send(R"({"type":"chrome.overlay","payload":{"expanded":false}})");

    rig.window.ops.clear();
    rig.event(event::FullscreenChanged{1, false});
    EXPECT_FALSE(rig.shell->fullscreen);
    EXPECT_TRUE(rig.chrome().visible);
    // The maximise step is repeated only in the round that began maximised. In the other one the
    // window just leaves full screen.
    EXPECT_EQ(rig.window.ops, maximised ? (Strings{"fullscreen off", "maximize"}) : (Strings{"fullscreen off"}));
    EXPECT_EQ(rig.factory.stack->back(), "raise hud");
  }
}

TEST(FullScreen, SettleAfterLeavingDoesNothingAndTabOpsLeaveFirst) {
  Rig rig;
  rig.window.maximized = true;
  rig.event(event::FullscreenChanged{0, true});
  rig.event(event::FullscreenChanged{0, false});
  rig.tab_view(0)->clear();
  // Sent by hand, as a timer that was started on entry and runs out after full screen has ended.
  // The page must not get the resize script then.
  rig.event(event::FullscreenSettled{});
  EXPECT_TRUE(rig.tab_view(0)->plain_scripts().empty());

  // Leaving above maximised the window again, so this second entry starts from a maximised window,
  // and the maximize expected below follows from that.
  rig.event(event::FullscreenChanged{0, true});
  rig.window.ops.clear();
  // Opening a tab changes the active tab, so full screen is left as part of the same message.
  rig.send(R"({"type":"tab.new"})");
  EXPECT_FALSE(rig.shell->fullscreen);
  EXPECT_EQ(rig.window.ops, (Strings{"fullscreen off", "maximize"}));
}

TEST(FullScreen, PaletteLeavesFullScreenAndOpensOverlay) {
  Rig rig;
  rig.window.maximized = true;
  rig.event(event::FullscreenChanged{0, true});
  rig.clear_records();
  rig.send(R"({"type":"shortcut.palette"})");
  EXPECT_FALSE(rig.shell->fullscreen);
  EXPECT_TRUE(rig.window.maximized);
  EXPECT_TRUE(rig.shell->chrome_overlay_open);
  // An open overlay gives the chrome view the whole window instead of the 112 pixel strip, and the
  // HUD is hidden meanwhile.
  EXPECT_EQ(*rig.chrome().bounds, (Rect{0, 0, 1280, 800}));
  EXPECT_FALSE(rig.hud().visible);
  auto palette = rig.chrome_payloads("shortcut.palette");
  ASSERT_EQ(palette.size(), 1u);
  EXPECT_TRUE(member(palette[0], "open").boolean);
  // The palette lives in the chrome view, so that view must have the focus before typing can reach
  // it.
  EXPECT_EQ(rig.chrome().focus_moves, 1);
  rig.send(R"({"type":"chrome.overlay","payload":{"expanded":false}})");
  // Collapsing the overlay brings the strip back.
  EXPECT_EQ(*rig.chrome().bounds, (Rect{0, 0, 1280, 112}));
}

TEST(NewWindow, LoadsHttpInTheAskingTabOnly) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
  rig.clear_records();
  // The request comes from tab 0 while tab 1 is active. The address is trimmed and then loaded in
  // place in tab 0.
  rig.event(event::NewWindow{0, "  https://popup.example/x  "});
  EXPECT_EQ(rig.shell->tabs.active(), 1u);  // not activated
  EXPECT_EQ(rig.shell->tabs.size(), 2u);    // no new tab
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://popup.example/x");
  EXPECT_EQ(rig.tab_view(0)->loads, (Strings{"https://popup.example/x"}));
  EXPECT_EQ(rig.factory.stack->back(), "raise hud");

  for (const char* url : {"mailto:a@b.example", "about:blank", "javascript:alert(1)", "   ", "HTTP://A.EXAMPLE/"}) {
    rig.clear_records();
    rig.event(event::NewWindow{0, url});
    EXPECT_TRUE(rig.tab_view(0)->loads.empty()) << url;
  }
  // A refused request leaves the tab's address alone as well as its view.
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://popup.example/x");
}

TEST(NewWindow, InternalAddressesFromPagesAreDroppedInEveryForm) {
  Rig rig;
  CapturedLog log;
  // Puts an ordinary web page into the tab, so the requests below come from a web page and an
  // unwanted change of address would show.
  rig.event(event::UrlChanged{0, "https://a.example/"});
  for (const char* url : {"http://velko.settings/", "https://velko.history/", "http://velko.localhost/settings/",
                          "http://velko.localhost/", "http://velko.newtab:8080/x", "http://VELKO.Settings/",
                          "http://velko%2Esettings/", "velko://localhost/settings/", "velko://history/"}) {
    rig.clear_records();
    rig.event(event::NewWindow{0, url});
    EXPECT_TRUE(rig.tab_view(0)->loads.empty()) << url;
    EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://a.example/") << url;
    EXPECT_TRUE(rig.chrome_payloads("nav.update").empty()) << url;
  }
  // One log entry for each of the nine addresses in the list above. A new address there raises
  // this number.
  EXPECT_EQ(log.count("DEBUG velko_shell: new-window: belső cím weboldalról elutasítva"), 9u);
  // Sites that only look like the alias hosts are ordinary sites.
  for (const char* url : {"http://velko.example/", "https://velko.hu/x", "http://velko.settings.hu/"}) {
    // The whole host must match an alias: velko.settings.hu begins like one but has a further
    // label, so it loads as given.
    rig.clear_records();
    rig.event(event::NewWindow{0, url});
    EXPECT_EQ(rig.tab_view(0)->loads, (Strings{url})) << url;
  }
}

TEST(NewWindow, SleepingTabIsRebuiltWithoutChangingState) {
  Settings s = new_settings("");
  // Allows background tabs to be put to sleep, which removes their view.
  s.disable_background_tab_sleep = false;
  Rig rig(RigOptions{s});
  rig.send(R"({"type":"tab.new"})");
  // Opening the second tab sent tab 0 to sleep. If its view were still alive, the rebuild below
  // would not be tested.
  ASSERT_FALSE(rig.has_live_view(0));
  rig.event(event::NewWindow{0, "https://b.example/"});
  EXPECT_TRUE(rig.has_live_view(0));
  // The first load of the rebuilt view is already the requested address, so the page the tab had
  // before is not loaded in between.
  EXPECT_EQ(rig.tab_view(0)->loads.front(), "https://b.example/");
  // The tab gets a view again but stays marked as sleeping and hidden, since nothing has activated
  // it.
  EXPECT_EQ(rig.shell->tabs.get(0)->state, TabState::Sleeping);
  EXPECT_FALSE(rig.tab_view(0)->visible);
}

TEST(PageEvents, UrlTitleLoadingAndStacking) {
  Rig rig;
  ASSERT_TRUE(rig.store->add_home_shortcut("https://a.example/", "A", std::nullopt));
  // Moves the time on after the shortcut was stored, so that a last-opened time equal to the new
  // value can only come from the visit below.
  rig.unix_now += 100;
  rig.clear_records();
  rig.event(event::UrlChanged{0, "http://velko.localhost/settings/"});
  EXPECT_EQ(member(rig.chrome_payloads("nav.update").back(), "url").text, "velko://localhost/settings/");
  EXPECT_EQ(rig.factory.stack->back(), "raise hud");
  // The chrome is raised next to last and the HUD last, so both end up above the tab and the HUD
  // above the chrome.
  EXPECT_EQ(rig.factory.stack->at(rig.factory.stack->size() - 2), "raise chrome");

  rig.event(event::UrlChanged{0, "https://a.example/"});
  // Reaching the address of a stored shortcut counts as opening it, even when the visit did not
  // start from the shortcut.
  EXPECT_EQ(rig.store->list_home_shortcuts()->at(0).last_opened_at, rig.unix_now);

  rig.event(event::TitleChanged{0, "Alfa"});
  rig.event(event::TitleChanged{0, "Alfa 2"});
  auto history = rig.store->list_history();
  ASSERT_EQ(history->size(), 1u);  // one visit; a later title renames it
  EXPECT_EQ(history->at(0).url, "https://a.example/");
  EXPECT_EQ(history->at(0).title, "Alfa 2");

  rig.event(event::UrlChanged{0, "velko://localhost/history/"});
  rig.event(event::TitleChanged{0, "Előzmények"});
  EXPECT_EQ(rig.store->list_history()->size(), 1u);  // internal pages are not history
  // The title is missing from the history but still reaches the tab strip.
  EXPECT_EQ(member(member(rig.chrome_payloads("tabs.update").back(), "tabs").items[0], "title").text, "Előzmények");

  // A background tab's load drives the indicator; its end refreshes the active tab's row.
  rig.send(R"({"type":"tab.new"})");
  rig.clear_records();
  rig.event(event::LoadingChanged{true});
  rig.event(event::LoadingChanged{false});
  // The start sends one loading push. The end sends loading again, then nav.update and
  // shield.update.
  EXPECT_EQ(rig.chrome().push_types(), (Strings{"loading", "loading", "nav.update", "shield.update"}));
  EXPECT_FALSE(member(rig.chrome_payloads("loading").back(), "loading").boolean);
}

TEST(PageEvents, OneHistoryRowPerDocumentWhateverItsTitleDoes) {
  Rig rig;
  // Tab 0 goes to the background here, so the title counting below also holds for a tab that is
  // not active.
  rig.send(R"({"type":"tab.new"})");
  rig.event(event::UrlChanged{0, "https://tick.example/"});
  // The first title creates the history row and the other 499 rename it, so the last one, tick
  // 499, is what remains.
  for (int i = 0; i < 500; ++i) rig.event(event::TitleChanged{0, "tick " + std::to_string(i)});
  auto rows = rig.store->list_history();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).title, "tick 499");
  // Remembered so that the check below can find the row by its id, whatever order the list comes
  // in.
  const int64_t first_row = rows->at(0).id;

  // Another tab's visits in between do not capture the ticking tab's titles.
  rig.event(event::UrlChanged{1, "https://other.example/"});
  rig.event(event::TitleChanged{1, "Másik"});
  // Tab 1 made the latest visit, yet this title must go to the row of tab 0. The shell therefore
  // has to keep the current row for each tab.
  rig.event(event::TitleChanged{0, "tick 500"});
  rows = rig.store->list_history();
  ASSERT_EQ(rows->size(), 2u);
  for (const auto& r : *rows) EXPECT_EQ(r.title, r.id == first_row ? "tick 500" : "Másik");

  // A new address (a link, a redirect, the page's own history entry) is a new visit.
  rig.event(event::UrlChanged{0, "https://tick.example/next"});
  rig.event(event::TitleChanged{0, "Következő"});
  rig.event(event::TitleChanged{0, "Következő 2"});
  // The rows are the first address, the other tab's page and the next address. The second title
  // for the next address added none.
  EXPECT_EQ(rig.store->list_history()->size(), 3u);

  // The browser loading the same address again (typed, homepage) is a new visit too.
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  // nav.go works on the active tab, which is why tab 0 was activated first. The address is the one
  // the tab already has, and the load still starts a new visit.
  rig.send(R"({"type":"nav.go","payload":{"input":"https://tick.example/next"}})");
  rig.event(event::TitleChanged{0, "Következő"});
  rows = rig.store->list_history();
  ASSERT_EQ(rows->size(), 4u);

  // A removed row is not brought back by the document's next title.
  rig.send(R"({"type":"history.clear_all"})");
  // This title is a rename for a row that is gone. It must not insert a new one, or clearing the
  // history would be undone by a page that keeps changing its title.
  rig.event(event::TitleChanged{0, "Még egy"});
  EXPECT_TRUE(rig.store->list_history()->empty());
}

TEST(PageEvents, CompletedDownloadsKeepTwentyAndReveal) {
  Rig rig;
  rig.event(event::Download{0, "a.zip", "in_progress", 0, 1000, ""});
  rig.event(event::Download{0, "a.zip", "completed", 1000, 1000, "/dl/a.zip"});
  rig.event(event::Download{1, "b.zip", "interrupted", 5, -1, "/dl/b.zip"});
  auto updates = rig.chrome_payloads("download.update");
  ASSERT_EQ(updates.size(), 3u);
  // The path of the finished file stays inside the shell and is not sent to the chrome, which asks
  // for a reveal by id.
  EXPECT_EQ(json::to_compact(updates[1]),
            R"({"id":0,"filename":"a.zip","state":"completed","received":1000,"total":1000})");
  // A total of -1 is passed on unchanged.
  EXPECT_EQ(member(updates[2], "total").text, "-1");

  rig.send(R"({"type":"download.reveal","payload":{"id":1}})");  // interrupted: not revealable
  rig.send(R"({"type":"download.reveal","payload":{"id":0}})");
  EXPECT_EQ(rig.platform.revealed, (Strings{"/dl/a.zip"}));

  // Ids 2 to 21 are twenty finished downloads. Together with id 0 that makes 21, one over the
  // limit, while the interrupted id 1 was not kept at all.
  for (uint64_t id = 2; id < 22; ++id) {
    rig.event(event::Download{id, "f", "completed", 1, 1, "/dl/f" + std::to_string(id)});
  }
  EXPECT_EQ(rig.shell->completed_downloads.size(), 20u);
  EXPECT_FALSE(rig.shell->completed_downloads.contains(0));  // the 21st evicted the oldest
  rig.platform.revealed.clear();
  // An evicted id is treated like an unknown one, and nothing is revealed.
  rig.send(R"({"type":"download.reveal","payload":{"id":0}})");
  EXPECT_TRUE(rig.platform.revealed.empty());
}

// Ids count up as downloads start; a long download that finishes last is the newest entry,
// not the first to go.
TEST(PageEvents, TheDownloadThatJustFinishedIsNeverTheOneEvicted) {
  Rig rig;
  // A download in progress takes no place among the finished ones, so the twenty below fill the
  // list exactly.
  rig.event(event::Download{0, "big.iso", "in_progress", 0, -1, ""});
  for (uint64_t id = 1; id <= 20; ++id) {
    rig.event(event::Download{id, "f", "completed", 1, 1, "/dl/f" + std::to_string(id)});
  }
  // The 21st to finish but the lowest id. Evicting by smallest id would drop this very download,
  // so the list has to go by the order of finishing.
  rig.event(event::Download{0, "big.iso", "completed", 9, 9, "/dl/big.iso"});
  EXPECT_EQ(rig.shell->completed_downloads.size(), 20u);
  EXPECT_TRUE(rig.shell->completed_downloads.contains(0));
  EXPECT_FALSE(rig.shell->completed_downloads.contains(1));  // the first to finish
  rig.send(R"({"type":"download.reveal","payload":{"id":0}})");
  EXPECT_EQ(rig.platform.revealed, (Strings{"/dl/big.iso"}));
}

TEST(Tick, BatterySaverMemoryAndPruning) {
  Settings s = new_settings("");
  s.shortcut_prune_days = 90;
  Rig rig(RigOptions{s});
  // 300 MiB plus 12345 bytes. The remainder is less than one MiB, and the tick reports whole
  // units, so the chrome gets 300.
  rig.platform.memory = 300ull << 20 | 12345;
  rig.event(event::Tick{});
  EXPECT_EQ(member(rig.chrome_payloads("memory.mb").back(), "mb").text, "300");
  EXPECT_TRUE(rig.chrome_payloads("battery.saver").empty());  // still false: nothing sent

  struct Power {
    bool on_battery, saver, automatic, expected;
  };
  // The saver is on when the system saver is on, or when the machine runs on battery and the
  // automatic setting allows it. The fourth row shows that the automatic setting does nothing
  // without battery power.
  const Power table[] = {
      {true, false, true, true},   {true, false, false, false}, {true, true, false, true},
      {false, false, true, false}, {false, true, false, true},
  };
  for (const auto& p : table) {
    rig.shell->settings.battery_saver_auto = p.automatic;
    rig.platform.power = {p.on_battery, p.saver};
    const size_t before = rig.chrome_payloads("battery.saver").size();
    const bool was = rig.shell->battery_saver_on;
    rig.event(event::Tick{});
    EXPECT_EQ(rig.shell->battery_saver_on, p.expected);
    // A push goes out only when the state changes. The rows turn it on, off, on, off and on again,
    // so in this order each of them adds one.
    EXPECT_EQ(rig.chrome_payloads("battery.saver").size(), before + (was != p.expected ? 1 : 0));
  }
  // With no reading available the tick still sends a value, which is 0.
  rig.platform.memory.reset();
  rig.event(event::Tick{});
  EXPECT_EQ(member(rig.chrome_payloads("memory.mb").back(), "mb").text, "0");

  // Pruning: the first tick only records the time; the next prune comes an hour later.
  Rig fresh(RigOptions{s});
  ASSERT_TRUE(fresh.store->add_home_shortcut("https://old.example/", "Old", std::nullopt));
  // One day over the limit of 90, so the shortcut is already due when the first tick comes.
  fresh.unix_now += 91 * 86400;
  fresh.event(event::Tick{});
  EXPECT_EQ(fresh.store->list_home_shortcuts()->size(), 1u);
  // The hour between prunes is measured on clock and the age of a shortcut on unix_now. Here 3599
  // seconds are not enough, and the one second added below makes the full 3600.
  fresh.clock.advance(std::chrono::seconds(3599));
  fresh.event(event::Tick{});
  EXPECT_EQ(fresh.store->list_home_shortcuts()->size(), 1u);
  fresh.clear_records();
  fresh.clock.advance(std::chrono::seconds(1));
  fresh.event(event::Tick{});
  EXPECT_TRUE(fresh.store->list_home_shortcuts()->empty());
  EXPECT_EQ(fresh.tab_view(0)->reloads, 1);  // the new-tab page shows the shortcuts
  // The pruned list is also sent to the bookmarks bar, so the chrome does not go on showing the
  // removed shortcut.
  EXPECT_EQ(fresh.chrome_payloads("bookmarks.bar").size(), 1u);
}

TEST(Tick, ZeroPruneDaysNeverPrunes) {
  Settings s = new_settings("");
  s.shortcut_prune_days = 0;
  Rig rig(RigOptions{s});
  ASSERT_TRUE(rig.store->add_home_shortcut("https://old.example/", "Old", std::nullopt));
  rig.unix_now += 10000 * 86400LL;
  for (int i = 0; i < 3; ++i) {
    // Two hours is more than the interval between prunes, so the zero setting is what holds the
    // pruning back.
    rig.clock.advance(std::chrono::hours(2));
    rig.event(event::Tick{});
  }
  EXPECT_EQ(rig.store->list_home_shortcuts()->size(), 1u);
  // With pruning off a tick does not even record the time.
  EXPECT_FALSE(rig.shell->last_shortcut_prune);
}

TEST(Updates, WithAndWithoutHud) {
  // The second round runs the same messages with no HUD view. The updater logic must work without
  // one, so rig.hud() is touched only when it exists.
  for (bool with_hud : {true, false}) {
    SCOPED_TRACE(with_hud);
    RigOptions o;
    o.with_hud = with_hud;
    Rig rig(o);
    rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
    if (with_hud) {
      EXPECT_FALSE(rig.hud().visible);  // a web page, no offer yet
      rig.send(R"({"type":"hud.ready"})");
      EXPECT_EQ(rig.hud().push_types(), (Strings{"version.info"}));
      rig.hud().clear();
    }

    rig.event(event::UpdateAvailable{"0.1.3", "0.2.0", "https://dl.example/velko-0.2.0.msi", ""});
    EXPECT_EQ(rig.shell->pending_update_msi_url, "https://dl.example/velko-0.2.0.msi");
    if (with_hud) {
      EXPECT_TRUE(rig.hud().visible);  // an offer shows the card on any page
      // The HUD is told the two versions but not the download address, which stays in the shell
      // until the install click.
      EXPECT_EQ(json::to_compact(rig.hud().pushes().at(0)),
                R"({"type":"update.available","payload":{"current":"0.1.3","latest":"0.2.0"}})");
      rig.hud().clear();
      rig.send(R"({"type":"hud.ready"})");
      // A HUD that reports ready again gets the pending offer once more. Without that, a reloaded
      // card would come up empty.
      EXPECT_EQ(rig.hud().push_types(), (Strings{"version.info", "update.available"}));
    }

    rig.send(R"({"type":"update.install"})");
    rig.send(R"({"type":"update.install"})");  // second click while busy: ignored
    ASSERT_EQ(rig.updater->downloads.size(), 1u);
    // The download goes to the cache directory and uses the address and version from the offer,
    // not anything the message carried.
    EXPECT_EQ(rig.updater->downloads[0],
              (FakeUpdater::Download{"https://dl.example/velko-0.2.0.msi", "0.2.0", rig.platform.dirs.cache.string()}));

    if (with_hud) rig.hud().clear();
    rig.event(event::UpdateProgress{100, std::nullopt});
    rig.event(event::UpdateError{"Letöltés megszakadt"});
    EXPECT_FALSE(rig.shell->update_busy);
    if (with_hud) {
      EXPECT_EQ(rig.hud().push_types(), (Strings{"update.progress", "update.error"}));
      // An unknown total size is sent as JSON null, so the HUD can tell it from a total of zero.
      EXPECT_TRUE(member(member(rig.hud().pushes()[0], "payload"), "total").is_null());
    }
    rig.send(R"({"type":"update.install"})");  // after an error a click starts anew
    // The error cleared the busy flag and kept the offer, so the same address can be fetched
    // again.
    EXPECT_EQ(rig.updater->downloads.size(), 2u);
  }
}

TEST(Updates, InstallWithoutOfferAndInstallerHandOver) {
  Rig rig;
  rig.send(R"({"type":"update.install"})");
  EXPECT_TRUE(rig.updater->downloads.empty());
  EXPECT_FALSE(rig.shell->update_busy);

  rig.event(event::UpdateAvailable{"0.1.3", "0.2.0", "https://dl.example/v.msi", ""});
  rig.send(R"({"type":"update.install"})");
  // Makes the next installer launch fail with this text, which ends up inside the message shown to
  // the user.
  rig.updater->launch_error = "nem indul";
  rig.hud().clear();
  rig.event(event::UpdateReady{"/cache/updates/v.msi"});
  EXPECT_FALSE(rig.shell->update_busy);
  // The HUD hears of the installation before the launch is tried, so a failure arrives as a second
  // message after it.
  EXPECT_EQ(rig.hud().push_types(), (Strings{"update.installing", "update.error"}));
  EXPECT_EQ(member(member(rig.hud().pushes()[1], "payload"), "message").text,
            "Telepítő indítása sikertelen: nem indul");
  // No exit is scheduled after a failed launch, so the browser keeps running.
  EXPECT_TRUE(rig.timers.pending.empty());

  rig.updater->launch_error.reset();
  rig.event(event::UpdateReady{"/cache/updates/v.msi"});
  EXPECT_EQ(rig.updater->launches.back(), "/cache/updates/v.msi");
  // After a successful launch the exit waits 700 ms on a timer. It is not requested directly, as
  // the empty exits list below shows.
  ASSERT_EQ(rig.timers.pending.size(), 1u);
  EXPECT_EQ(rig.timers.pending[0].delay, std::chrono::milliseconds(700));
  EXPECT_TRUE(rig.lifecycle.exits.empty());
  rig.timers.fire_all();
  EXPECT_EQ(rig.lifecycle.exits, (std::vector<int>{0}));
}

// A browser the package manager installed: the offer is the release's page, which a click
// opens in a new tab; nothing is downloaded. A page the feed gives that is not https is
// offered nowhere.
TEST(Updates, ASystemInstallOffersTheReleasePage) {
  Rig rig;
  // This updater cannot install by itself, which switches the shell from the download to the
  // release page.
  rig.updater->installs = false;
  rig.send(R"({"type":"hud.ready"})");
  rig.hud().clear();
  rig.event(event::UpdateAvailable{"0.1.3", "0.2.0", "", "https://releases.example/velko/v0.2.0"});
  EXPECT_EQ(rig.hud().push_types(), (Strings{"update.release_page"}));
  EXPECT_EQ(json::to_compact(rig.hud().pushes().at(0)),
            R"({"type":"update.release_page","payload":{"current":"0.1.3","latest":"0.2.0"}})");
  rig.hud().clear();
  rig.send(R"({"type":"hud.ready"})");
  // The release page offer is repeated to a HUD that reports ready again, just as a download offer
  // is.
  EXPECT_EQ(rig.hud().push_types(), (Strings{"version.info", "update.release_page"}));

  const size_t tabs_before = rig.shell->tabs.size();
  rig.send(R"({"type":"update.install"})");
  EXPECT_TRUE(rig.updater->downloads.empty());
  EXPECT_FALSE(rig.shell->update_busy);
  // The ASSERT guards the next check, which reads the active tab as the one the click has opened.
  ASSERT_EQ(rig.shell->tabs.size(), tabs_before + 1);
  EXPECT_EQ(rig.shell->tabs.get(*rig.shell->tabs.active())->url, "https://releases.example/velko/v0.2.0");

  for (const char* page : {"http://releases.example/v0.2.0", "javascript:alert(1)", "file:///etc/passwd", ""}) {
    SCOPED_TRACE(page);
    // A new rig for each address, so no offer from an earlier round can be left over.
    Rig other;
    other.updater->installs = false;
    other.send(R"({"type":"hud.ready"})");
    other.hud().clear();
    other.event(event::UpdateAvailable{"0.1.3", "0.2.0", "", page});
    EXPECT_TRUE(other.hud().push_types().empty());
    const size_t before = other.shell->tabs.size();
    // With no offer accepted the click finds nothing to open, so neither a tab nor a download
    // appears.
    other.send(R"({"type":"update.install"})");
    EXPECT_EQ(other.shell->tabs.size(), before);
    EXPECT_TRUE(other.updater->downloads.empty());
  }
}

// A download that cannot start reports why and leaves the button usable.
TEST(Updates, ADownloadThatCannotStartLeavesTheOfferUsable) {
  Rig rig;
  rig.event(event::UpdateAvailable{"0.1.3", "0.2.0", "https://dl.example/v.AppImage", ""});
  rig.send(R"({"type":"hud.ready"})");
  rig.hud().clear();
  rig.updater->start_error = "Letöltés sikertelen: a letöltő szál nem indult el";
  rig.send(R"({"type":"update.install"})");
  // The busy flag must be down again after the failed start, or the second click below would be
  // ignored as a repeat.
  EXPECT_FALSE(rig.shell->update_busy);
  EXPECT_EQ(rig.hud().push_types(), (Strings{"update.error"}));
  EXPECT_EQ(member(member(rig.hud().pushes()[0], "payload"), "message").text,
            "Letöltés sikertelen: a letöltő szál nem indult el");
  rig.updater->start_error.reset();
  rig.send(R"({"type":"update.install"})");
  EXPECT_TRUE(rig.shell->update_busy);
  // The failed start left no entry, so the one recorded download belongs to the second click.
  ASSERT_EQ(rig.updater->downloads.size(), 1u);
}

}  // namespace
}  // namespace velko::testing
