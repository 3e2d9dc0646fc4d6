/*
 * Pins the JSON text of the messages sent to the user interface, the target each one goes to, and
 * the script that delivers them. The main table pairs a ToUi message with its full text and
 * target; a flag per variant alternative then proves that none was left out of the table. A second
 * table runs difficult strings through a tab title, both written and read back. Texts are compared
 * whole, so member order, null values and omitted members are part of what is tested, and a change
 * to any of them has to be made here too.
 */
#include "protocol/to_ui.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace velko::protocol {
namespace {

using namespace to_ui;

// One message with the complete text and the target expected for it. Adding an alternative to ToUi
// requires at least one new row, or the check after the loop fails.
struct Case {
  ToUi msg;
  const char* json;
  // Rows of the same message type name the same target, whatever the fields hold.
  ToUiTarget target;
};

TEST(ToUiJson, EveryMessageHasItsExactShapeAndTarget) {
  // Missing values are written in different ways, and the rows fix which one applies. A
  // std::nullopt becomes null, as in active, error and the total of update.progress, while a
  // download total of -1 stays a number. An empty capture, the seventh value of a tab, drops its
  // member altogether. A BookmarksBar that is not visible writes an empty items array even though
  // the message holds a bookmark. Fields a row does not set take their defaults: retry and
  // certificate_error come out false, and on is true for ShieldUpdate{}.
  const Case cases[] = {
      {TabsUpdate{
           {{3, "https://a.example/", "A", TabState::Active, false, "velko://localhost/favicon/a.example?v=2", ""},
            {5, "velko://localhost/newtab/", "", TabState::Sleeping, true, "", ""}},
           3},
       R"({"type":"tabs.update","payload":{"tabs":[{"id":3,"url":"https://a.example/","title":"A","state":"active","audio_playing":false,"favicon":"velko://localhost/favicon/a.example?v=2"},{"id":5,"url":"velko://localhost/newtab/","title":"","state":"sleeping","audio_playing":true,"favicon":""}],"active":3}})",
       ToUiTarget::Chrome},
      {TabsUpdate{{{1, "u", "t", TabState::Background, false, "", ""}}, std::nullopt},
       R"({"type":"tabs.update","payload":{"tabs":[{"id":1,"url":"u","title":"t","state":"background","audio_playing":false,"favicon":""}],"active":null}})",
       ToUiTarget::Chrome},
      {TabsUpdate{}, R"({"type":"tabs.update","payload":{"tabs":[],"active":null}})", ToUiTarget::Chrome},
      // A tab whose page records the person says what it records; the others say nothing.
      {TabsUpdate{{{2, "u", "t", TabState::Active, false, "", "camera-microphone"}}, 2},
       R"({"type":"tabs.update","payload":{"tabs":[{"id":2,"url":"u","title":"t","state":"active","audio_playing":false,"favicon":"","capture":"camera-microphone"}],"active":2}})",
       ToUiTarget::Chrome},
      {NavUpdate{"velko://localhost/settings/", true, false},
       R"({"type":"nav.update","payload":{"url":"velko://localhost/settings/","can_back":true,"can_forward":false,"certificate_error":false}})",
       ToUiTarget::Chrome},
      {Loading{true}, R"({"type":"loading","payload":{"loading":true}})", ToUiTarget::Chrome},
      {BatterySaver{false}, R"({"type":"battery.saver","payload":{"on":false}})", ToUiTarget::Chrome},
      {ImportResult{true, 12, "edge", std::nullopt},
       R"({"type":"import.result","payload":{"ok":true,"count":12,"source":"edge","error":null}})",
       ToUiTarget::ActiveTab},
      {ImportResult{false, 0, "opera", std::string(kUnknownImportSourceError)},
       "{\"type\":\"import.result\",\"payload\":{\"ok\":false,\"count\":0,\"source\":\"opera\",\"error\":\"ismeretlen "
       "forr\xc3\xa1s\"}}",
       ToUiTarget::ActiveTab},
      {BookmarksClearResult{false, 0, std::string(kStoreNotOpenError)},
       R"({"type":"bookmarks.clear.result","payload":{"ok":false,"removed":0,"error":"history store nincs megnyitva"}})",
       ToUiTarget::ActiveTab},
      {ShortcutPalette{true}, R"({"type":"shortcut.palette","payload":{"open":true}})", ToUiTarget::Chrome},
      {BookmarksBar{true, {{"https://a/", "A"}, {"https://b/", "B"}}},
       R"({"type":"bookmarks.bar","payload":{"visible":true,"items":[{"url":"https://a/","title":"A"},{"url":"https://b/","title":"B"}]}})",
       ToUiTarget::Chrome},
      {BookmarksBar{false, {{"https://a/", "A"}}}, R"({"type":"bookmarks.bar","payload":{"visible":false,"items":[]}})",
       ToUiTarget::Chrome},
      {ReaderSideButton{true}, R"({"type":"reader.side_button","payload":{"enabled":true}})", ToUiTarget::Chrome},
      {WindowState{true}, R"({"type":"window.state","payload":{"maximized":true}})", ToUiTarget::Chrome},
      {DownloadUpdate{7, "a.zip", DownloadState::InProgress, 100, -1},
       R"({"type":"download.update","payload":{"id":7,"filename":"a.zip","state":"in_progress","received":100,"total":-1}})",
       ToUiTarget::Chrome},
      {DownloadUpdate{8, "b", DownloadState::Completed, 5, 5},
       R"({"type":"download.update","payload":{"id":8,"filename":"b","state":"completed","received":5,"total":5}})",
       ToUiTarget::Chrome},
      {DownloadUpdate{9, "c", DownloadState::Interrupted, 0, 0},
       R"({"type":"download.update","payload":{"id":9,"filename":"c","state":"interrupted","received":0,"total":0}})",
       ToUiTarget::Chrome},
      {MemoryMb{18446744073709551615ull}, R"({"type":"memory.mb","payload":{"mb":18446744073709551615}})",
       ToUiTarget::Chrome},
      {VersionInfo{"0.1.3"}, R"({"type":"version.info","payload":{"current":"0.1.3"}})", ToUiTarget::Hud},
      {UpdateAvailable{"0.1.3", "0.2.0"},
       R"({"type":"update.available","payload":{"current":"0.1.3","latest":"0.2.0"}})", ToUiTarget::Hud},
      {UpdateProgress{10, std::nullopt}, R"({"type":"update.progress","payload":{"received":10,"total":null}})",
       ToUiTarget::Hud},
      {UpdateProgress{10, 20}, R"({"type":"update.progress","payload":{"received":10,"total":20}})", ToUiTarget::Hud},
      {UpdateInstalling{}, R"({"type":"update.installing"})", ToUiTarget::Hud},
      {UpdateError{"hiba"}, R"({"type":"update.error","payload":{"message":"hiba"}})", ToUiTarget::Hud},
      {ThemeApply{Theme::Dark}, R"({"type":"theme.apply","payload":{"mode":"dark"}})", ToUiTarget::Chrome},
      {ThemeApply{Theme::System}, R"({"type":"theme.apply","payload":{"mode":"system"}})", ToUiTarget::Chrome},
      {HistoryList{{{4, "T", "https://x/", 1700000000}, {-2, "", "", 0}}},
       R"({"type":"history.list","payload":{"entries":[{"id":4,"title":"T","url":"https://x/","visited_at":1700000000},{"id":-2,"title":"","url":"","visited_at":0}]}})",
       ToUiTarget::ActiveTab},
      {HistoryClearResult{true, 3, std::nullopt},
       R"({"type":"history.clear.result","payload":{"ok":true,"removed":3,"error":null}})", ToUiTarget::ActiveTab},
      {ShortcutAddResult{false, std::string("foglalt")},
       R"({"type":"shortcut.add.result","payload":{"ok":false,"error":"foglalt"}})", ToUiTarget::ActiveTab},
      {ReaderAvailable{true}, R"({"type":"reader.available","payload":{"available":true}})", ToUiTarget::Chrome},
      {DialogShow{5, "confirm", "127.0.0.1", "Biztos?\n\"igen\"", true, false, ""},
       R"({"type":"dialog.show","payload":{"id":5,"kind":"confirm","site":"127.0.0.1","message":"Biztos?\n\"igen\"","offer_suppress":true,"waits":false,"value":"","retry":false}})",
       ToUiTarget::Hud},
      {DialogShow{6, "prompt", "127.0.0.1", "Neved?", false, true, "al\"ap"},
       R"({"type":"dialog.show","payload":{"id":6,"kind":"prompt","site":"127.0.0.1","message":"Neved?","offer_suppress":false,"waits":true,"value":"al\"ap","retry":false}})",
       ToUiTarget::Hud},
      {DialogHide{}, R"({"type":"dialog.hide"})", ToUiTarget::Hud},
      {FindBar{true, "al\"ma"}, R"({"type":"find.bar","payload":{"open":true,"text":"al\"ma"}})", ToUiTarget::Chrome},
      {FindResult{3, 17}, R"({"type":"find.result","payload":{"active":3,"total":17}})", ToUiTarget::Chrome},
      {ZoomLevel{125}, R"({"type":"zoom.level","payload":{"percent":125}})", ToUiTarget::Chrome},
      {UpdateReleasePage{"0.1.3", "0.2.0"},
       R"({"type":"update.release_page","payload":{"current":"0.1.3","latest":"0.2.0"}})", ToUiTarget::Hud},
      {ShieldUpdate{"hirek.example", false, 3, {{"image", 1}, {"script", 2}}},
       R"({"type":"shield.update","payload":{"site":"hirek.example","on":false,"blocked":3,"by_type":{"image":1,"script":2}}})",
       ToUiTarget::Chrome},
      {ShieldUpdate{}, R"({"type":"shield.update","payload":{"site":"","on":true,"blocked":0,"by_type":{}}})",
       ToUiTarget::Chrome},
      {FilterListsUpdate{
           {{"https://l.example/a.txt", true, 120, 1700000000, ""}, {"https://l.example/b", false, 0, 0, "HTTP 404"}},
           "##.x\n",
           "nem https"},
       R"({"type":"filters.update","payload":{"lists":[{"url":"https://l.example/a.txt","enabled":true,"rules":120,"updated_at":1700000000,"error":""},{"url":"https://l.example/b","enabled":false,"rules":0,"updated_at":0,"error":"HTTP 404"}],"user_rules":"##.x\n","error":"nem https"}})",
       ToUiTarget::ActiveTab},
      {ContextMenuShow{7, 120, -3, {{"open-link", "Megnyitás új lapon", true, false}, {"back", "Vissza", false, true}}},
       R"({"type":"context_menu.show","payload":{"id":7,"x":120,"y":-3,"items":[{"id":"open-link","label":"Megnyitás új lapon","enabled":true,"separator_before":false},{"id":"back","label":"Vissza","enabled":false,"separator_before":true}]}})",
       ToUiTarget::Hud},
      {ContextMenuHide{}, R"({"type":"context_menu.hide"})", ToUiTarget::Hud},
      {PermissionPrompt{4, "127.0.0.1", "camera", "kamera"},
       R"({"type":"permission.prompt","payload":{"id":4,"site":"127.0.0.1","feature":"camera","label":"kamera"}})",
       ToUiTarget::Chrome},
      {PermissionPrompt{}, R"({"type":"permission.prompt","payload":{"id":0,"site":"","feature":"","label":""}})",
       ToUiTarget::Chrome},
  };
  // One flag per alternative of the variant, all false at first; the size follows the variant by
  // itself.
  bool seen[std::variant_size_v<ToUi>] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Compares the characters, as to_json returns a std::string; a reordered member fails just as
    // a wrong value does.
    EXPECT_EQ(to_json(c.msg), c.json);
    EXPECT_EQ(to_ui_target(c.msg), c.target);
    // The text is valid JSON whose "type" is the message name.
    auto parsed = json::parse(to_json(c.msg));
    // Stops the test here, since the next line reads the parsed value. The coverage check after
    // the loop is then not reached either.
    ASSERT_TRUE(parsed.ok());
    // The parser keeps members in the order of the text, so index 0 also demands that type is
    // written first.
    EXPECT_EQ(parsed->members.at(0).second.text, to_ui_type_name(c.msg));
    // Set even if an EXPECT above failed: the flag says that a row exists, not that it passed.
    seen[c.msg.index()] = true;
  }
  // Catches an alternative that was added to ToUi without a row. The number printed is its index
  // in the variant.
  for (size_t i = 0; i < std::variant_size_v<ToUi>; ++i) EXPECT_TRUE(seen[i]) << "message " << i << " has no case";
}

TEST(ToUiJson, StringsAreEscapedExactly) {
  const struct {
    // The title as the program holds it, in UTF-8 bytes.
    const char* title;
    // The JSON string expected for it, including the quotes around it.
    const char* written;
  } cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
      {"a/b", R"("a/b")"},
      {"\xc3\xa1rv\xc3\xadz \xe2\x80\xa8 \xe2\x80\xa9", "\"\xc3\xa1rv\xc3\xadz \xe2\x80\xa8 \xe2\x80\xa9\""},
      {"</script>", R"("</script>")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The title is the only thing that varies. The last value, capture, is empty, so no capture
    // member appears in the expected text.
    ToUi msg = TabsUpdate{{{1, "u", c.title, TabState::Active, false, "", ""}}, 1};
    // The fixed part stops right after the colon and resumes at the comma, because written brings
    // its own quotes.
    std::string expected = std::string(R"({"type":"tabs.update","payload":{"tabs":[{"id":1,"url":"u","title":)") +
                           c.written + R"(,"state":"active","audio_playing":false,"favicon":""}],"active":1}})";
    EXPECT_EQ(to_json(msg), expected);
    // And the page gets the title back intact.
    auto parsed = json::parse(to_json(msg));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->find("payload")->find("tabs")->items[0].find("title")->text, c.title);
  }
}

// The part before && makes the script do nothing on a page where window.velko is not defined;
// calling recv there directly would throw.
TEST(ToUiScript, WrapsTheJsonInTheReceiverCall) {
  // The JSON stands in the call as an object literal, not inside a string, so it needs no second
  // round of escaping and the receiver gets an object.
  EXPECT_EQ(push_script(Loading{false}),
            R"(window.velko && window.velko.recv({"type":"loading","payload":{"loading":false}});)");
  // A message without fields goes through the same wrapper, and its object has just the type.
  EXPECT_EQ(push_script(UpdateInstalling{}), R"(window.velko && window.velko.recv({"type":"update.installing"});)");
}

}  // namespace
}  // namespace velko::protocol
