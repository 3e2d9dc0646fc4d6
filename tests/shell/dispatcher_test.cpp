/*
 * Drives the shell with JSON messages through a test rig and checks what comes out: pushes to the
 * chrome view, loads and scripts in tab views, window operations, requested exits and the settings
 * file. A test builds its own Rig, so nothing carries over between tests, but inside a test the
 * state and the records pile up and the order of the sends matters. Records are cleared before a
 * step whose output is compared exactly. rig.send posts a message with no page address, while
 * send_from_tab adds the sender's address, the content source and the tab. Its result says whether
 * the sender may post the message, not that the message had an effect.
 */
#include <gtest/gtest.h>

#include "shell/rig.h"

namespace velko::testing {
namespace {

using Strings = std::vector<std::string>;

TEST(Dispatcher, UiReadySendsTheFullStateInOrder) {
  Rig rig;
  // On battery with the system saver on, the saver state goes from off to on at ui.ready. Without
  // this line battery.saver would be missing from the first list.
  rig.platform.power = {true, true};
  // Drops what building the rig recorded, so that pushes()[0] below is the first answer to
  // ui.ready.
  rig.clear_records();
  rig.send(R"({"type":"ui.ready"})");
  EXPECT_EQ(rig.chrome().push_types(), (Strings{"tabs.update", "nav.update", "shield.update", "bookmarks.bar",
                                                "window.state", "battery.saver", "reader.side_button"}));
  // No title has been reported for the fresh tab yet, so its address appears as the title too.
  EXPECT_EQ(json::to_compact(rig.chrome().pushes()[0]),
            R"({"type":"tabs.update","payload":{"tabs":[{"id":0,"url":"velko://localhost/newtab/","title":)"
            R"("velko://localhost/newtab/","state":"active","audio_playing":false,"favicon":""}],"active":0}})");
  // A reloaded chrome page learns the saver state only from its next change.
  rig.clear_records();
  rig.send(R"({"type":"ui.ready"})");
  // The power state is the same as before, so there is no change to report and battery.saver is
  // absent. The other pushes repeat in the same order.
  EXPECT_EQ(rig.chrome().push_types(), (Strings{"tabs.update", "nav.update", "shield.update", "bookmarks.bar",
                                                "window.state", "reader.side_button"}));
}

TEST(Dispatcher, NavigationCommands) {
  Rig rig;
  rig.send(R"({"type":"menu.open"})");  // the settings page in the active tab
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "velko://localhost/settings/");
  EXPECT_EQ(rig.tab_view(0)->loads.back(), "http://velko.localhost/settings/");

  // Back from the settings page without history goes to the homepage.
  rig.shell->settings.homepage = "   ";
  // A homepage made of spaces counts as not set, so going home ends at the new-tab page.
  rig.send(R"({"type":"nav.back"})");
  EXPECT_EQ(rig.tab_view(0)->loads.back(), "http://velko.localhost/newtab/");

  // On a web page without history the back script runs anyway; with history too.
  rig.send(R"({"type":"nav.go","payload":{"input":"https://a.example/"}})");
  // Forgets the loads and scripts so far, so the exact comparison below sees just the commands
  // that follow.
  rig.tab_view(0)->clear();
  rig.send(R"({"type":"nav.back"})");
  // Changing can_back makes no difference on a web page, hence the two identical back scripts in
  // the expected list.
  rig.tab_view(0)->can_back = true;
  rig.send(R"({"type":"nav.back"})");
  rig.send(R"({"type":"nav.forward"})");
  rig.send(R"({"type":"nav.reload"})");
  // Four commands give three scripts, because a reload goes through the view's own reload call,
  // which is counted separately.
  EXPECT_EQ(rig.tab_view(0)->plain_scripts(), (Strings{"(function(){try{window.history.back();}catch(_){}})();",
                                                       "(function(){try{window.history.back();}catch(_){}})();",
                                                       "(function(){try{window.history.forward();}catch(_){}})();"}));
  EXPECT_EQ(rig.tab_view(0)->reloads, 1);

  // The spaces around the address are trimmed before it reaches the tab.
  rig.shell->settings.homepage = " https://home.example/ ";
  rig.send(R"({"type":"nav.homepage"})");
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://home.example/");

  // nav.back on the history page in any of its forms goes home.
  for (const char* url : {"velko://localhost/history/", "http://velko.history/", "VELKO://HISTORY"}) {
    // Writes the address straight into the tab model without a load. It has to be set again in
    // each round, because the nav.back of the round before moved the tab to the homepage.
    rig.shell->tabs.set_url(0, url);
    // The flag is still true from the web page steps above. These cases are about a page without
    // history.
    rig.tab_view(0)->can_back = false;
    rig.tab_view(0)->clear();
    rig.send(R"({"type":"nav.back"})");
    EXPECT_EQ(rig.tab_view(0)->loads, (Strings{"https://home.example/"})) << url;
  }
}

TEST(Dispatcher, ViewCommandsNeedALiveActiveView) {
  Rig rig;
  // With the setting off the toggle is ignored, so the counter stays at 0 until the setting is
  // turned on.
  rig.shell->settings.devtools_enabled = false;
  rig.send(R"({"type":"devtools.toggle"})");
  EXPECT_EQ(rig.tab_view(0)->devtools_opened, 0);
  rig.shell->settings.devtools_enabled = true;
  rig.send(R"({"type":"devtools.toggle"})");
  rig.send(R"({"type":"devtools.toggle"})");
  EXPECT_EQ(rig.tab_view(0)->devtools_opened, 2);  // opening twice keeps the tools open

  rig.send(R"({"type":"reader.toggle"})");
  // The preferences are assigned to a window variable at the front of the same script text, so
  // they exist by the time the rest of it runs. The values are those of a fresh rig, and
  // own_scripts is kept apart from plain_scripts.
  EXPECT_EQ(rig.tab_view(0)->own_scripts,
            (Strings{R"(window.__VELKO_READER_PREFS__={"reader_font_size":19,"reader_font_family":"serif",)"
                     R"("reader_line_width":"medium","reader_color_scheme":"system"};/*reader*/)"}));
  rig.tab_view(0)->fail_scripts = true;
  rig.send(R"({"type":"reader.toggle"})");  // logged, nothing else

  rig.send(R"({"type":"focus.omnibox"})");
  // Focusing the address box takes two parts: the script selects the field inside the page, and
  // the chrome view itself must receive the focus, which focus_moves counts. The script checks
  // that the element exists first.
  EXPECT_EQ(rig.chrome().plain_scripts(),
            (Strings{"var o=document.getElementById('omnibox'); if(o){o.focus();o.select();}"}));
  EXPECT_EQ(rig.chrome().focus_moves, 1);

  // The pointer is taken before the views are removed and is read again afterwards, so the fake
  // view has to outlive its entry in shell->views.
  auto* view = rig.tab_view(0);
  rig.shell->views.clear();  // the active tab lost its view
  // Scripts are allowed to succeed again, so an empty record below means that none was sent, not
  // that one failed.
  view->fail_scripts = false;
  view->clear();
  for (const char* m : {R"({"type":"nav.reload"})", R"({"type":"nav.forward"})", R"({"type":"nav.back"})",
                        R"({"type":"reader.toggle"})", R"({"type":"devtools.toggle"})"}) {
    rig.send(m);
  }
  EXPECT_TRUE(view->scripts.empty());
  EXPECT_EQ(view->reloads, 0);
}

TEST(Dispatcher, WindowCommands) {
  Rig rig;
  rig.send(R"({"type":"window.minimize"})");
  rig.send(R"({"type":"window.maximize_toggle"})");
  // The same message gives maximize or restore depending on the window's current state, so two
  // toggles in a row record one of each.
  rig.send(R"({"type":"window.maximize_toggle"})");
  rig.send(R"({"type":"window.drag"})");
  EXPECT_EQ(rig.window.ops, (Strings{"minimize", "maximize", "restore", "drag"}));
  // Two pushes for four commands: the toggles report the new state to the chrome, while minimize
  // and drag send nothing.
  auto states = rig.chrome_payloads("window.state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(member(states[0], "maximized").boolean);
  EXPECT_FALSE(member(states[1], "maximized").boolean);

  // Setting the size on the fake notifies nobody. The layout follows when on_window_resized is
  // called.
  rig.window.size = {1000, 600};
  rig.shell->on_window_resized();
  // The chrome strip takes the new width of 1000 and keeps its 112 pixel height at scale 1.
  EXPECT_EQ(*rig.chrome().bounds, (Rect{0, 0, 1000, 112}));
  // Two from the toggles and one from the resize.
  EXPECT_EQ(rig.chrome_payloads("window.state").size(), 3u);

  rig.send(R"({"type":"update.dismiss"})");
  EXPECT_TRUE(rig.lifecycle.exits.empty());
  rig.send(R"({"type":"window.close"})");
  EXPECT_EQ(rig.window.ops.back(), "hide");
  // The fake lifecycle records the exit code and the test goes on, which is why the close request
  // below can add a second 0 to the same list.
  EXPECT_EQ(rig.lifecycle.exits, (std::vector<int>{0}));
  rig.shell->on_close_requested();
  EXPECT_EQ(rig.lifecycle.exits, (std::vector<int>{0, 0}));
}

TEST(Dispatcher, ScaleChangeWithoutResizeLaysOutAgainAndTellsTheChrome) {
  Rig rig;
  // These are copies, not references, because the next layout replaces the bounds they are
  // compared with.
  const Rect chrome_before = *rig.chrome().bounds;
  const Rect content_before = *rig.tab_view(0)->bounds;
  rig.clear_records();
  rig.window.scale = 2.0;  // same physical size, twice the scale: the strip takes twice the pixels
  rig.shell->on_window_resized();
  // At scale 1 the strip is 112 pixels high, so here it becomes 224, and the content's top edge
  // moves down by the same factor.
  EXPECT_EQ(rig.chrome().bounds->height, chrome_before.height * 2);
  EXPECT_EQ(rig.tab_view(0)->bounds->y, content_before.y * 2);
  // The lower edge stays at the window's 800 pixels: the content loses at the top what the strip
  // gains and must not run out of the window.
  EXPECT_EQ(rig.tab_view(0)->bounds->y + rig.tab_view(0)->bounds->height, 800);
  ASSERT_EQ(rig.chrome_payloads("window.state").size(), 1u);
}

TEST(Dispatcher, EveryMessageIsHandledAndStackingFollows) {
  // One of each message; none may crash, and each ends with a stacking pass.
  const char* messages[] = {
      R"({"type":"ui.ready"})",
      R"({"type":"hud.ready"})",
      R"({"type":"tab.new"})",
      R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})",
      R"({"type":"tab.close","payload":{"id":99}})",
      R"({"type":"tab.activate","payload":{"id":0}})",
      R"({"type":"nav.go","payload":{"input":"b.example"}})",
      R"({"type":"nav.homepage"})",
      R"({"type":"nav.back"})",
      R"({"type":"nav.forward"})",
      R"({"type":"nav.reload"})",
      R"({"type":"bookmark.toggle"})",
      R"({"type":"bookmark.bar_remove","payload":{"url":"https://x.example/"}})",
      R"({"type":"reader.toggle"})",
      R"({"type":"menu.open"})",
      R"({"type":"tab.close.active"})",
      R"({"type":"focus.omnibox"})",
      R"({"type":"tab.cycle","payload":{"backwards":true}})",
      R"({"type":"tab.reopen"})",
      R"({"type":"settings.write","payload":{"key":"search_template","value":"https://s.example/?q={query}"}})",
      R"({"type":"devtools.toggle"})",
      R"({"type":"import.bookmarks","payload":{"source":"nope"}})",
      R"({"type":"bookmarks.clear_all"})",
      R"({"type":"shortcut.add","payload":{"url":"https://s.example/"}})",
      R"({"type":"shortcut.remove","payload":{"id":12345}})",
      R"({"type":"shortcut.pin_current"})",
      R"({"type":"shortcut.open_keyword","payload":{"keyword":"zz"}})",
      R"({"type":"shortcut.palette"})",
      R"({"type":"chrome.overlay","payload":{"expanded":false}})",
      R"({"type":"window.minimize"})",
      R"({"type":"window.maximize_toggle"})",
      R"({"type":"window.close"})",
      R"({"type":"window.drag"})",
      R"({"type":"download.reveal","payload":{"id":3}})",
      R"({"type":"update.install"})",
      R"({"type":"update.dismiss"})",
      R"({"type":"history.remove","payload":{"id":-1}})",
      R"({"type":"history.clear_all"})",
      R"({"type":"reader.available","payload":{"available":true}})",
      R"({"type":"reader.pref","payload":{"key":"reader_font_size","value":20}})",
      R"({"type":"dialog.answer","payload":{"id":1,"accepted":true,"suppress":false}})",
      R"({"type":"find.open"})",
      R"({"type":"find.query","payload":{"text":"alma","backwards":false}})",
      R"({"type":"find.next","payload":{"backwards":true}})",
      R"({"type":"find.close"})",
      R"({"type":"zoom.in"})",
      R"({"type":"zoom.out"})",
      R"({"type":"zoom.reset"})",
      R"({"type":"shield.set","payload":{"site":"example.com","on":false}})",
      R"({"type":"shield.site_remove","payload":{"site":"example.com"}})",
      R"({"type":"filters.refresh"})",
      R"({"type":"filters.add","payload":{"url":"https://lists.example/a.txt"}})",
      R"({"type":"filters.enable","payload":{"url":"https://lists.example/a.txt","enabled":false}})",
      R"({"type":"filters.user_rules","payload":{"text":"##.x"}})",
      R"({"type":"certificate.proceed","payload":{"id":1}})",
      R"({"type":"signin.submit","payload":{"id":1,"user":"u","password":"p"}})",
      R"({"type":"context_menu.choose","payload":{"menu":1,"item":"reload"}})",
      R"({"type":"context_menu.close","payload":{"menu":1}})",
      R"({"type":"page.save_pdf"})",
      R"({"type":"permission.answer","payload":{"id":1,"allow":true,"remember":false}})",
      R"({"type":"permission.remove","payload":{"origin":"https://example.com","feature":"camera"}})",
  };
  // Ties the table to the protocol: a new message kind stops this file from compiling until a row
  // is added. It compares the counts and not the names, so a row must not be given twice.
  static_assert(std::size(messages) == protocol::kFromUiKindCount);
  // One rig takes the whole table in order, so later rows run on the state earlier ones left. The
  // window.close row just records an exit, and the rows after it are still dispatched.
  Rig rig;
  for (const char* m : messages) {
    // Emptied before each send, so that a raise found afterwards must come from this message.
    rig.factory.stack->clear();
    rig.send(m);
    // An ASSERT, because back() on an empty record in the next line would be undefined.
    ASSERT_FALSE(rig.factory.stack->empty()) << m;
    // The view raised last lies on top, so ending with the HUD keeps it above the chrome and the
    // tabs.
    EXPECT_EQ(rig.factory.stack->back(), "raise hud") << m;
  }
}

TEST(SenderRule, WebPagesSendOnlyContentScriptMessages) {
  Rig rig;
  rig.send(R"({"type":"nav.go","payload":{"input":"https://evil.example/"}})");
  // One text is used for refused and accepted senders alike, so the sender's address alone decides
  // the outcome.
  const std::string write = R"({"type":"settings.write","payload":{"key":"blocker_enabled","value":false}})";
  const auto settings_file = rig.platform.dirs.config / "settings.json";

  EXPECT_FALSE(rig.send_from_tab(write, "https://evil.example/"));
  EXPECT_FALSE(rig.send_from_tab(write, "http://velko.localhost/settings/"));  // a local server under the alias
  // A refused write must leave no trace in any of three places: the settings in memory, the
  // running blocker and the file on disk.
  EXPECT_TRUE(rig.shell->settings.blocker_enabled);
  EXPECT_TRUE(rig.blocker->is_enabled());
  EXPECT_FALSE(std::filesystem::exists(settings_file));
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"window.close"})", "https://evil.example/"));
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"update.install"})", "https://evil.example/"));
  EXPECT_TRUE(rig.lifecycle.exits.empty());

  // This message kind is open to web pages when it comes from our content script, the source
  // send_from_tab uses when none is named.
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"tab.new"})", "https://evil.example/"));  // Ctrl+T works
  EXPECT_EQ(rig.shell->tabs.size(), 2u);

  EXPECT_TRUE(rig.send_from_tab(write, "velko://localhost/settings/"));  // the settings page
  // The text that was refused twice above now takes effect and is saved at once.
  EXPECT_FALSE(rig.shell->settings.blocker_enabled);
  EXPECT_TRUE(std::filesystem::exists(settings_file));
}

TEST(SenderRule, OnlyOurScriptsSpeakForWebPagesAndOnlyInTheActiveTab) {
  Rig rig;
  rig.send(R"({"type":"nav.go","payload":{"input":"https://site.example/"}})");
  rig.send(R"({"type":"tab.new"})");
  ASSERT_EQ(rig.shell->tabs.size(), 2u);
  // Tab 0 was navigated to the site first, and tab.new then opened and activated another one,
  // which leaves tab 0 in the background.
  const TabId background = 0, active = *rig.shell->tabs.active();
  ASSERT_NE(background, active);

  // A web page's own scripts are refused whatever they send; an internal page's are not.
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"tab.new"})", "https://site.example/", protocol::ContentSource::Page));
  EXPECT_EQ(rig.shell->tabs.size(), 2u);
  // For an internal address the Page source is accepted. The new tab becomes the active one, so
  // the active id has to be read again afterwards.
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"tab.new"})", "velko://localhost/newtab/", protocol::ContentSource::Page));
  EXPECT_EQ(rig.shell->tabs.size(), 3u);

  // What a background tab posts is dropped, even our own script's keys.
  const TabId now_active = *rig.shell->tabs.active();
  for (const char* m : {R"({"type":"tab.close.active"})", R"({"type":"tab.new"})",
                        R"({"type":"tab.cycle","payload":{"backwards":true}})"}) {
    // True here means that the sender rule let the message through. It is dropped later because
    // tab 0 is not active, which the state checks after the loop show.
    EXPECT_TRUE(rig.send_from_tab(m, "https://site.example/", protocol::ContentSource::OwnScript, background)) << m;
  }
  EXPECT_EQ(rig.shell->tabs.size(), 3u);
  // The count alone would not prove it: closing one tab and opening another gives 3 - 1 + 1 = 3
  // again, and cycling changes no count. The active id must be unchanged too.
  EXPECT_EQ(rig.shell->tabs.active(), now_active);
  // The same key in the active tab acts.
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"tab.close.active"})", "https://site.example/"));
  EXPECT_EQ(rig.shell->tabs.size(), 2u);
}

TEST(SenderRule, ObjectsAndOversizedTexts) {
  Rig rig;
  // The settings page posting the message object itself is understood.
  EXPECT_TRUE(
      rig.send_object_from_tab(R"({"type":"settings.write","payload":{"key":"homepage","value":"https://h.example/"}})",
                               "velko://localhost/settings/"));
  EXPECT_EQ(rig.shell->settings.homepage, "https://h.example/");
  // A JSON string posted as a value gives its content.
  EXPECT_TRUE(rig.send_object_from_tab(R"("{\"type\":\"tab.new\"}")", "velko://localhost/settings/"));
  EXPECT_EQ(rig.shell->tabs.size(), 2u);

  // Over the limit the text is not even read; a valid message just under it is.
  auto padded = [](size_t size) {
    // Builds a message of exactly size bytes. The opening part is 25 bytes and the closing quote
    // and brace are 2, so a size of 100 gets 73 filler characters. A size below 27 would wrap the
    // unsigned subtraction.
    std::string m = R"({"type":"tab.new","pad":")";
    m += std::string(size - m.size() - 2, 'x');
    m += "\"}";
    return m;
  };
  EXPECT_FALSE(rig.send_from_tab(padded(protocol::kMaxPageMessageBytes + 1), "velko://localhost/newtab/"));
  // The limit holds for a posted object as well as for a posted string.
  EXPECT_FALSE(rig.send_object_from_tab(padded(protocol::kMaxPageMessageBytes + 1), "velko://localhost/newtab/"));
  EXPECT_EQ(rig.shell->tabs.size(), 2u);
  // A message of exactly the limit is accepted, so the bound is inclusive. The unknown pad member
  // is ignored.
  EXPECT_TRUE(rig.send_from_tab(padded(protocol::kMaxPageMessageBytes), "velko://localhost/newtab/"));
  EXPECT_EQ(rig.shell->tabs.size(), 3u);
}

TEST(Reader, TheChosenLookIsSavedAndTravelsWithTheScript) {
  Rig rig;
  const auto settings_file = rig.platform.dirs.config / "settings.json";
  // A page's reader toolbar may write the reading-view members, and nothing else.
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"reader.pref","payload":{"key":"reader_color_scheme","value":"sepia"}})",
                                "https://news.example/a"));
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"reader.pref","payload":{"key":"reader_font_size","value":24}})",
                                "https://news.example/a"));
  // 400 is outside the accepted range, so the 24 stored just before stays. The call still returns
  // true, because the sender was allowed to post a reader.pref.
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"reader.pref","payload":{"key":"reader_font_size","value":400}})",
                                "https://news.example/a"));
  // The sender rule passes this kind for web pages, so the key has to be checked while the message
  // is handled. The settings below show that nothing outside the reading view changed.
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"reader.pref","payload":{"key":"blocker_enabled","value":false}})",
                                "https://evil.example/"));
  EXPECT_TRUE(
      rig.send_from_tab(R"({"type":"reader.pref","payload":{"key":"homepage","value":"https://evil.example/"}})",
                        "https://evil.example/"));
  EXPECT_TRUE(rig.shell->settings.blocker_enabled);
  EXPECT_EQ(rig.shell->settings.homepage, std::string(kNewTabUrl));
  EXPECT_EQ(rig.shell->settings.reader_color_scheme, "sepia");
  EXPECT_EQ(rig.shell->settings.reader_font_size, 24u);
  // Reads the file back, to show that the choices were written and not merely kept in memory.
  auto saved = load_settings(settings_file, "");
  EXPECT_EQ(saved.reader_color_scheme, "sepia");
  EXPECT_EQ(saved.reader_font_size, 24u);

  rig.tab_view(0)->clear();
  rig.send(R"({"type":"reader.toggle"})");
  // The two members the page changed appear in the script, and the two it left alone keep their
  // first values.
  EXPECT_EQ(rig.tab_view(0)->own_scripts,
            (Strings{R"(window.__VELKO_READER_PREFS__={"reader_font_size":24,"reader_font_family":"serif",)"
                     R"("reader_line_width":"medium","reader_color_scheme":"sepia"};/*reader*/)"}));
}

TEST(Reader, TheAddressBoxOffersReaderModeForTheActiveTabsArticle) {
  Rig rig;
  const std::string yes = R"({"type":"reader.available","payload":{"available":true}})";
  const std::string no = R"({"type":"reader.available","payload":{"available":false}})";
  EXPECT_TRUE(rig.send_from_tab(no, "https://news.example/a", protocol::ContentSource::OwnScript, 0));
  EXPECT_TRUE(rig.chrome_payloads("reader.available").empty());  // nothing changed
  EXPECT_TRUE(rig.send_from_tab(yes, "https://news.example/a", protocol::ContentSource::OwnScript, 0));
  // The new tab becomes active and has no verdict yet, so the offer is withdrawn with a false.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://shop.example/"}})");
  EXPECT_TRUE(rig.send_from_tab(yes, "https://news.example/b", protocol::ContentSource::OwnScript,
                                0));  // a background tab: no change
  // Tab 0 kept its verdict while it was in the background, so coming back to it sends true again.
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_TRUE(rig.send_from_tab(no, "https://news.example/c", protocol::ContentSource::OwnScript,
                                0));  // the tab moved on to another page
  // Tab 1 still has no verdict and the last value sent was false, so this switch sends nothing.
  rig.send(R"({"type":"tab.activate","payload":{"id":1}})");
  EXPECT_TRUE(rig.send_from_tab(yes, "https://shop.example/", protocol::ContentSource::OwnScript, 1));
  // A verdict with no sending tab (not from a content view) is ignored.
  auto untied = protocol::receive_ui_message(yes, "IPC parse hiba");
  // The value is moved out in the next line, which is valid only after a successful parse.
  ASSERT_TRUE(untied);
  rig.event(event::Ipc{std::move(untied).value(), std::nullopt});
  std::vector<bool> shown;
  for (const auto& p : rig.chrome_payloads("reader.available")) shown.push_back(p.find("available")->boolean);
  // In order: the first yes, the new tab, the return to tab 0, its no, and the yes from tab 1. The
  // repeated, background and untied verdicts and the switch to tab 1 added nothing.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false, true}));
}

}  // namespace
}  // namespace velko::testing
