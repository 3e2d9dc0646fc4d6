/*
 * Pins how JSON text from the pages turns into a FromUi message through parse_from_ui, and how
 * to_json writes one back. Two tables do the bulk of it: Accepted pairs a text with the message it
 * must yield, Rejected pairs a text with a piece of the error it must cause. Further tests fix
 * exact error positions, the list of known names, the nesting limit and the mapping between kinds
 * and type names. The last test closes the loop: it writes messages, parses the text and compares.
 * The tests share no state and can run in any order.
 */
#include "protocol/from_ui.h"

#include <gtest/gtest.h>

#include <string>

namespace velko::protocol {
namespace {

using namespace from_ui;

// One input that must parse. A row such as TabClose{3} converts to the FromUi variant, so it fixes
// both the alternative and its fields. The text is a plain C string and would end at its first NUL
// byte.
struct Accepted {
  const char* text;
  FromUi expected;
};

// Every variant once, plus the envelope forms the pages may legitimately produce.
TEST(FromUiParse, AcceptsEveryVariantAndEnvelopeForm) {
  const Accepted cases[] = {
      {R"({"type":"ui.ready"})", UiReady{}},
      {R"({"type":"hud.ready"})", HudReady{}},
      {R"({"type":"tab.new"})", TabNew{}},
      {R"({"type":"tab.new","payload":null})", TabNew{}},
      {R"({"payload":null,"type":"tab.new"})", TabNew{}},
      {R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})", TabNewWithUrl{"https://a.example/"}},
      {R"({"type":"tab.close","payload":{"id":3}})", TabClose{3}},
      {R"({"payload":{"id":7},"type":"tab.close"})", TabClose{7}},
      {R"({"type":"tab.close","payload":{"id":18446744073709551615}})", TabClose{18446744073709551615ull}},
      {R"({"type":"tab.activate","payload":{"id":0}})", TabActivate{0}},
      {R"({"type":"nav.go","payload":{"input":"  keep  spaces "}})", NavGo{"  keep  spaces "}},
      {R"({"type":"nav.homepage"})", NavHomepage{}},
      {R"({"type":"nav.back"})", NavBack{}},
      {R"({"type":"nav.forward"})", NavForward{}},
      {R"({"type":"nav.reload"})", NavReload{}},
      {R"({"type":"bookmark.toggle"})", BookmarkToggle{}},
      {R"({"type":"bookmark.bar_remove","payload":{"url":"u"}})", BookmarkBarRemove{"u"}},
      {R"({"type":"reader.toggle"})", ReaderToggle{}},
      {R"({"type":"menu.open"})", MenuOpen{}},
      {R"({"type":"tab.close.active"})", TabCloseActive{}},
      {R"({"type":"focus.omnibox"})", FocusOmnibox{}},
      {R"({"type":"tab.cycle","payload":{"backwards":true}})", TabCycle{true}},
      {R"({"type":"tab.reopen"})", TabReopen{}},
      {R"({"type":"settings.write","payload":{"key":"theme","value":"dark"}})",
       SettingsWrite{"theme", json::Value::of_string("dark")}},
      {R"({"type":"settings.write","payload":{"value":null,"key":"k"}})", SettingsWrite{"k", json::Value::null()}},
      {R"({"type":"devtools.toggle"})", DevtoolsToggle{}},
      {R"({"type":"import.bookmarks","payload":{"source":"chrome"}})", ImportBookmarks{"chrome"}},
      {R"({"type":"bookmarks.clear_all"})", BookmarksClearAll{}},
      {R"({"type":"shortcut.add","payload":{"url":"u","title":"T","keyword":null}})",
       ShortcutAdd{"u", "T", std::nullopt}},
      {R"({"type":"shortcut.add","payload":{"url":"u"}})", ShortcutAdd{"u", std::nullopt, std::nullopt}},
      {R"({"type":"shortcut.add","payload":{"keyword":"k","url":"u"}})", ShortcutAdd{"u", std::nullopt, "k"}},
      {R"({"type":"shortcut.remove","payload":{"id":-9223372036854775808}})",
       ShortcutRemove{std::numeric_limits<int64_t>::min()}},
      {R"({"type":"shortcut.pin_current"})", ShortcutPinCurrent{}},
      {R"({"type":"shortcut.open_keyword","payload":{"keyword":"yt"}})", ShortcutOpenKeyword{"yt"}},
      {R"({"type":"shortcut.palette"})", ShortcutPalette{}},
      {R"({"type":"chrome.overlay","payload":{"expanded":false}})", ChromeOverlay{false}},
      {R"({"type":"dialog.answer","payload":{"suppress":true,"id":7,"accepted":false}})",
       DialogAnswer{7, false, true, std::nullopt}},
      {R"({"type":"dialog.answer","payload":{"id":8,"accepted":true,"suppress":false,"text":"Éva"}})",
       DialogAnswer{8, true, false, "Éva"}},
      {R"({"type":"window.minimize"})", WindowMinimize{}},
      {R"({"type":"window.maximize_toggle"})", WindowMaximizeToggle{}},
      {R"({"type":"window.close"})", WindowClose{}},
      {R"({"type":"window.drag"})", WindowDrag{}},
      {R"({"type":"download.reveal","payload":{"id":12}})", DownloadReveal{12}},
      {R"({"type":"update.install"})", UpdateInstall{}},
      {R"({"type":"update.dismiss"})", UpdateDismiss{}},
      {R"({"type":"history.remove","payload":{"id":-1}})", HistoryRemove{-1}},
      {R"({"type":"history.clear_all"})", HistoryClearAll{}},
      {R"({"type":"reader.available","payload":{"available":true}})", ReaderAvailable{true}},
      {R"({"type":"reader.pref","payload":{"key":"reader_font_size","value":21}})",
       ReaderPref{"reader_font_size", *json::parse("21")}},
      {R"({"type":"find.open"})", FindOpen{}},
      {R"({"type":"find.query","payload":{"backwards":true,"text":"Alma fa"}})", FindQuery{"Alma fa", true}},
      {R"({"type":"find.next","payload":{"backwards":false}})", FindNext{false}},
      {R"({"type":"find.close","payload":null})", FindClose{}},
      {R"({"type":"zoom.in"})", ZoomIn{}},
      {R"({"type":"zoom.out"})", ZoomOut{}},
      {R"({"type":"zoom.reset"})", ZoomReset{}},
      {R"({"type":"filters.refresh"})", FiltersRefresh{}},
      {R"({"type":"filters.add","payload":{"url":"https://lists.example/a.txt"}})",
       FiltersAdd{"https://lists.example/a.txt"}},
      {R"({"type":"filters.enable","payload":{"enabled":false,"url":"u"}})", FiltersEnable{"u", false}},
      {R"({"type":"filters.user_rules","payload":{"text":"||a.example^\n##.x"}})",
       FiltersUserRules{"||a.example^\n##.x"}},
      // Whitespace around the value and between tokens; extra members anywhere.
      {" \t\r\n{ \"type\" : \"tab.new\" } \n", TabNew{}},
      {R"({"x":[1,{"y":2}],"type":"tab.close","payload":{"extra":"z","id":5,"more":null},"z":true})", TabClose{5}},
      // Escapes and surrogate pairs are decoded; the text is kept as received.
      {R"({"type":"nav.go","payload":{"input":"a\"b\\c\/d\u00e1\ud83d\ude00\n"}})",
       NavGo{"a\"b\\c/d\xc3\xa1\xf0\x9f\x98\x80\n"}},
  };
  // A failed ASSERT leaves the whole test, so the rows after it go unchecked; a failed EXPECT
  // carries on with the next row.
  for (const auto& c : cases) {
    // All rows fail on the same source lines, so the trace is what tells which text was at fault.
    SCOPED_TRACE(c.text);
    auto got = parse_from_ui(c.text);
    // The streamed part is evaluated only on failure, so error() is read only when there is an
    // error. The ASSERT also guards the dereferences below.
    ASSERT_TRUE(got.ok()) << got.error().display();
    // A wrong alternative shows up here as two differing indexes; the comparison below covers the
    // fields as well.
    EXPECT_EQ(got->index(), c.expected.index());
    EXPECT_TRUE(*got == c.expected) << to_json(*got);
  }
}

// One input that must fail. The piece leaves out the position, which the loop checks separately
// for all rows.
struct Rejected {
  const char* text;
  const char* error_part;  // a piece of the error description
};

TEST(FromUiParse, RejectsWithTheFirstErrorAndItsPosition) {
  // For integers the written form counts, not the value: 3.0 and 3e0 equal 3 but are floating
  // point, hence a type error. An integer outside the range of its field is a value error instead:
  // -1 and 18446744073709551616 (2^64) for the unsigned tab id, 9223372036854775808 (2^63) for the
  // signed history id. Type names are compared exactly, so a capital letter or a leading space
  // makes them unknown.
  const Rejected cases[] = {
      // Unit messages: only absent or null payload.
      {R"({"type":"tab.new","payload":{}})", "expected unit variant FromUi::TabNew"},
      {R"({"type":"tab.new","payload":false})", "expected unit variant FromUi::TabNew"},
      // Payload messages: payload required, an object, fields required and typed.
      {R"({"type":"tab.close"})", "missing field `payload`"},
      {R"({"type":"tab.close","payload":null})", "invalid type: null"},
      {R"({"type":"tab.close","payload":[3]})", "invalid type: sequence"},
      {R"({"type":"tab.close","payload":{"id":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"tab.close","payload":{"id":"3"}})", "invalid type: string \"3\", expected u64"},
      {R"({"type":"tab.close","payload":{"id":3.0}})", "invalid type: floating point `3.0`"},
      {R"({"type":"tab.close","payload":{"id":3e0}})", "invalid type: floating point `3e0`"},
      {R"({"type":"tab.close","payload":{"id":18446744073709551616}})", "invalid value"},
      {R"({"type":"history.remove","payload":{"id":9223372036854775808}})", "invalid value"},
      {R"({"type":"history.remove","payload":{"id":1.5}})", "invalid type"},
      {R"({"type":"tab.close","payload":{"id":1,"id":2}})", "duplicate field `id`"},
      {R"({"type":"tab.cycle","payload":{}})", "missing field `backwards`"},
      {R"({"type":"find.query","payload":{"text":"a"}})", "missing field `backwards`"},
      {R"({"type":"tab.cycle","payload":{"backwards":1}})", "expected a boolean"},
      {R"({"type":"tab.cycle","payload":{"backwards":"true"}})", "expected a boolean"},
      {R"({"type":"shortcut.add","payload":{"url":null}})", "invalid type: null, expected a string"},
      {R"({"type":"shortcut.add","payload":{"url":"u","title":3}})", "expected a string or null"},
      {R"({"type":"shortcut.add","payload":{"url":"u","keyword":"a","keyword":"b"}})", "duplicate field `keyword`"},
      {R"({"type":"settings.write","payload":{"value":1}})", "missing field `key`"},
      {R"({"type":"settings.write","payload":{"key":"k"}})", "missing field `value`"},
      // Envelope.
      {R"({"payload":null})", "missing field `type`"},
      {R"({"type":"Tab.new"})", "unknown variant \"Tab.new\", expected one of `ui.ready`, `hud.ready`"},
      {R"({"type":" tab.new"})", "unknown variant \" tab.new\""},
      {R"({"type":"tab.new","type":"tab.new"})", "duplicate field `type`"},
      {R"({"type":"tab.new","payload":null,"payload":null})", "duplicate field `payload`"},
      {R"({"type":7})", "expected variant identifier"},
      {R"(["tab.new",null])", "invalid type: sequence"},
      {R"("tab.new")", "invalid type: string"},
      {R"({"type":"tab.new"}x)", "trailing characters"},
      {R"({"type":"tab.new"}{})", "trailing characters"},
      {"", "EOF while parsing"},
      {R"({"type":"tab.new")", "EOF while parsing"},
      // Strings: malformed escapes and unpaired surrogates.
      {R"({"type":"nav.go","payload":{"input":"\x41"}})", "invalid escape"},
      {R"({"type":"nav.go","payload":{"input":"\ud800"}})", "unexpected end of hex escape"},
      {R"({"type":"nav.go","payload":{"input":"\ud800\u0041"}})", "surrogate"},
      {R"({"type":"nav.go","payload":{"input":"\udc00"}})", "surrogate"},
      {R"({"type":"nav.go","payload":{"input":"\u12"}})", "invalid escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_from_ui(c.text);
    // On an unexpected success the message that came out is printed. The dereference happens only
    // in that case, when there is a value.
    ASSERT_FALSE(got.ok()) << to_json(*got);
    const std::string& text = got.error().context();
    EXPECT_NE(text.find(c.error_part), std::string::npos) << text;
    EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    EXPECT_NE(text.find(" column "), std::string::npos) << text;
  }
}

TEST(FromUiParse, ErrorPositionPointsAtTheOffendingValue) {
  auto got = parse_from_ui("{\n  \"type\": \"tab.close\",\n  \"payload\": {\"id\": -1}\n}");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().context(), "invalid value: integer `-1`, expected u64 at line 3 column 21");
  auto trailing = parse_from_ui("{\"type\":\"tab.new\"}\n  x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().context(), "trailing characters at line 2 column 3");
}

TEST(FromUiParse, UnknownVariantListsAllNamesInDeclarationOrder) {
  auto got = parse_from_ui(R"({"type":"nope"})");
  ASSERT_FALSE(got.ok());
  std::string expected = "unknown variant \"nope\", expected one of ";
  // The expected list is built from the enum, so a new kind needs no edit here. This relies on the
  // kinds running from 0 to kFromUiKindCount - 1 without gaps.
  for (size_t i = 0; i < kFromUiKindCount; ++i) {
    if (i) expected += ", ";
    expected += "`" + std::string(from_ui_type_name(static_cast<FromUiKind>(i))) + "`";
  }
  // Column 9 is the opening quote of the value: the brace is column 1, "type" takes 2 to 7 and the
  // colon 8.
  expected += " at line 1 column 9";
  EXPECT_EQ(got.error().context(), expected);
}

// The argument must be at least 2. With 1 no bracket is written, and the member x is left without
// a value, which is not JSON.
std::string nested(int depth_of_value) {
  // An envelope (level 1) whose ignored member holds arrays down to the given level.
  std::string s = R"({"type":"tab.new","x":)";
  // Starts at 1 because the envelope already counts as a level: nested(127) writes 126 arrays,
  // nested(128) writes 127.
  for (int i = 1; i < depth_of_value; ++i) s += '[';
  for (int i = 1; i < depth_of_value; ++i) s += ']';
  s += '}';
  return s;
}

TEST(FromUiParse, NestingLimitIs127LevelsCountingTheEnvelope) {
  // The two calls sit on either side of the limit, so moving it by one in either direction fails
  // the test.
  EXPECT_TRUE(parse_from_ui(nested(127)).ok());
  auto deep = parse_from_ui(nested(128));
  ASSERT_FALSE(deep.ok());
  // Checks the reason too, since a badly built text would also be refused.
  EXPECT_NE(deep.error().context().find("recursion limit exceeded"), std::string::npos);
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(parse_from_ui(nested(200000)).ok());
}

TEST(FromUiParse, NamesRoundTripForEveryKind) {
  for (size_t i = 0; i < kFromUiKindCount; ++i) {
    auto kind = static_cast<FromUiKind>(i);
    // The lookup returns an optional, so a name it does not know compares unequal to the kind. Two
    // kinds sharing a name would fail as well, as one name can lead back to only one of them.
    EXPECT_EQ(from_ui_kind_from_type_name(from_ui_type_name(kind)), kind);
  }
  // A trailing space is not trimmed; the lookup wants the exact name.
  EXPECT_EQ(from_ui_kind_from_type_name("tab.new "), std::nullopt);
}

TEST(FromUiJson, CanonicalTextParsesBackToTheSameMessage) {
  // The values are picked to be hard to carry through text: quotes, a backslash, the control byte
  // 01 and U+2028 (e2 80 a8) in strings, and nested JSON in a setting. 9007199254740993 is 2^53+1,
  // which a double cannot hold: an id passed through one would come back as 9007199254740992.
  const FromUi messages[] = {
      UiReady{},
      TabClose{42},
      NavGo{"a\"\\\n\x01 \xe2\x80\xa8"},
      SettingsWrite{"k", *json::parse(R"({"a":[1,2.5,true,null]})")},
      ShortcutAdd{"u", std::nullopt, "kw"},
      HistoryRemove{-5},
      TabCycle{true},
      DialogAnswer{18446744073709551615ull, true, false, std::nullopt},
      FindQuery{"\"x\"", false},
      FindNext{true},
      ContextMenuChoose{9007199254740993ull, "open-link"},
      ContextMenuClose{3},
      PageSavePdf{},
      ShieldSet{"hirek.example", false},
      ShieldSiteRemove{"blog.example.co.uk"},
      FiltersAdd{"https://lists.example/a.txt"},
      FiltersEnable{"https://lists.example/a.txt", true},
      FiltersUserRules{"||a.example^\n! megjegyzés\n"},
      CertificateProceed{7},
      SignInSubmit{9, "anna", "jel\"szó"},
      PermissionAnswer{9007199254740991ull, true, false},
      PermissionRemove{"http://127.0.0.1:8080", "camera-microphone"},
  };
  for (const auto& m : messages) {
    std::string text = to_json(m);
    SCOPED_TRACE(text);
    auto back = parse_from_ui(text);
    ASSERT_TRUE(back.ok()) << back.error().display();
    // Messages are compared, not texts, so this test leaves the spelling of the JSON open; the two
    // checks after the loop pin that down.
    EXPECT_TRUE(*back == m);
  }
  // A message without fields is written without a payload member, although the parser would take a
  // null payload too.
  EXPECT_EQ(to_json(FromUi(TabNew{})), R"({"type":"tab.new"})");
  // An optional field without a value is written as null, not left out. The parser accepts both
  // forms.
  EXPECT_EQ(to_json(FromUi(ShortcutAdd{"u", "t", std::nullopt})),
            R"({"type":"shortcut.add","payload":{"url":"u","title":"t","keyword":null}})");
}

}  // namespace
}  // namespace velko::protocol
