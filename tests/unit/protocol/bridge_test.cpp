/*
 * Checks which messages from pages and from the browser's own interface get through, and what is
 * logged about the others. The first three tests take the steps one at a time: picking the text
 * from its two forms, classing the sender's address as internal or web, and matching the message
 * kind against that class. The last two send whole messages through the receive functions. A
 * refused message shows there only as an empty result, so LogCapture supplies the reason. It
 * replaces the process-wide log sink and must be alive before the first call it should observe.
 */
#include "protocol/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace velko::protocol {
namespace {

TEST(ContentMessageText, StringWinsThenJsonStringValueThenJsonText) {
  using O = std::optional<std::string_view>;
  // An empty text and no text are different results: the JSON `""` gives an empty string, while
  // blank JSON gives nothing and the message is dropped.
  const struct {
    O as_string;
    O as_json;
    std::optional<std::string> text;
  } cases[] = {
      // The normal case: the page posted the message's JSON text.
      {R"({"type":"tab.new"})", R"("{\"type\":\"tab.new\"}")", R"({"type":"tab.new"})"},
      // The page posted the object itself: the JSON of the object is the message text.
      {std::nullopt, R"({"type":"tab.new"})", R"({"type":"tab.new"})"},
      // An empty string falls back to the JSON form, whose string value is empty too.
      {"", R"("")", ""},
      // A JSON string is unwrapped (escapes decoded).
      {std::nullopt, R"("{\"type\":\"nav.reload\"}")", R"({"type":"nav.reload"})"},
      // Numbers, arrays and unparsable text are passed on as written.
      {std::nullopt, "42", "42"},
      {std::nullopt, "[1,2]", "[1,2]"},
      {std::nullopt, "{bad", "{bad"},
      // Nothing usable: dropped.
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, " \t\r\n", std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // as_json may itself be absent, so the trace needs a substitute.
    SCOPED_TRACE(c.as_json.value_or("<none>"));
    EXPECT_EQ(content_message_text(c.as_string, c.as_json), c.text);
  }
}

TEST(ContentSenderRule, InternalPagesOnlyUnderTheVelkoScheme) {
  // The scheme must be velko and the whole host must be one of the known names. Letter case and
  // port do not matter, but nothing else is tolerated: `localhost.evil.example` merely starts with
  // a known name, `%6Cocalhost` is not decoded to localhost, and `velko:localhost` has no host
  // part.
  const struct {
    const char* source;
    bool internal;
  } cases[] = {
      {"velko://localhost/newtab/", true},
      {"velko://localhost/settings/", true},
      {"velko://newtab/", true},
      {"velko://settings", true},
      {"velko://history/", true},
      {"velko://HISTORY/", true},
      {"VELKO://localhost/settings/", true},
      {"velko://localhost:8080/settings/", true},
      // The alias hosts resolve to this machine, so anything can be served there.
      {"http://velko.localhost/settings/", false},
      {"http://velko.settings/", false},
      {"http://velko.newtab:8080/", false},
      {"https://velko.history/", false},
      {"velko://example.com/settings/", false},
      {"velko://localhost.evil.example/", false},
      {"velko://%6Cocalhost/", false},
      {"velko:localhost", false},
      {"https://localhost/settings/", false},
      {"http://settings/", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(is_internal_sender(c.source), c.internal);
  }
}

TEST(ContentSenderRule, WebPagesGetOnlyTheContentScriptMessages) {
  const FromUiKind content_script[] = {
      FromUiKind::TabNew,          FromUiKind::TabReopen,      FromUiKind::TabCloseActive,  FromUiKind::FocusOmnibox,
      FromUiKind::NavReload,       FromUiKind::BookmarkToggle, FromUiKind::TabCycle,        FromUiKind::DevtoolsToggle,
      FromUiKind::NavBack,         FromUiKind::NavForward,     FromUiKind::ShortcutPalette, FromUiKind::ReaderToggle,
      FromUiKind::ReaderAvailable, FromUiKind::ReaderPref,     FromUiKind::FindOpen,        FromUiKind::FindNext,
      FromUiKind::ZoomIn,          FromUiKind::ZoomOut,        FromUiKind::ZoomReset,       FromUiKind::PageSavePdf,
  };
  int allowed_from_web = 0;
  // Walks through every kind by number, so a newly added kind is tested without a change here: it
  // must be refused to web pages until it is also added to the list above.
  for (size_t i = 0; i < kFromUiKindCount; ++i) {
    auto kind = static_cast<FromUiKind>(i);
    SCOPED_TRACE(from_ui_type_name(kind));
    bool in_set = std::find(std::begin(content_script), std::end(content_script), kind) != std::end(content_script);
    EXPECT_EQ(is_content_script_message(kind), in_set);
    EXPECT_EQ(content_sender_allowed("https://web.example/", kind), in_set);
    // The alias host is judged like any web page, although its name looks like one of the
    // browser's own.
    EXPECT_EQ(content_sender_allowed("http://velko.settings/", kind), in_set);
    // Internal pages may send every kind, including those on the list.
    EXPECT_TRUE(content_sender_allowed("velko://localhost/settings/", kind));
    allowed_from_web += in_set;
  }
  // Counts the kinds that were let through, so an entry listed twice in place of another would
  // give 19 and fail.
  EXPECT_EQ(allowed_from_web, 20);
  // Named one by one so that these four stay refused even if somebody extends the list above.
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::ContextMenuChoose));
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::SettingsWrite));
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::UpdateInstall));
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::WindowClose));
}

// Every line the bridges log while it lives, at every level.
class LogCapture {
 public:
  // The trace filter comes first, since the default level could hide lines a test looks for. The
  // sink copies each line because the view need not outlive the call.
  LogCapture() {
    log::init({log::parse_filter("trace"), false});
    log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  // Detaches the sink before anything else: it points to this object, and a line logged after
  // destruction would write into a dead vector.
  ~LogCapture() {
    log::set_sink({});
    log::init({log::parse_filter(""), false});
  }
  // Returns the first matching line in logging order, or an empty string if there is none.
  std::string find(std::string_view s) const {
    for (const auto& l : lines)
      if (l.find(s) != std::string::npos) return l;
    return {};
  }
  std::vector<std::string> lines;
};

TEST(Bridges, FailedParsesAreLoggedWithTheBody) {
  LogCapture log;
  // The order of these calls matters. "IPC parse hiba" is also part of the other two messages, and
  // find() returns the first match, so the plain one has to be logged first.
  EXPECT_FALSE(receive_ui_message(R"({"type":"tab.neu"})", "IPC parse hiba"));
  EXPECT_FALSE(receive_ui_message("{}", "HUD IPC parse hiba"));
  EXPECT_FALSE(receive_content_message({R"({"type":"tab.close"})", std::nullopt, "velko://localhost/newtab/"}));
  const std::string chrome = log.find("IPC parse hiba");
  EXPECT_NE(chrome.find("WARN"), std::string::npos) << chrome;
  EXPECT_NE(chrome.find(R"(error="unknown variant \"tab.neu\")"), std::string::npos) << chrome;
  EXPECT_NE(chrome.find(R"(body="{\"type\":\"tab.neu\"}")"), std::string::npos) << chrome;
  const std::string hud = log.find("HUD IPC parse hiba");
  EXPECT_NE(hud.find("missing field `type`"), std::string::npos) << hud;
  // A body without quotes appears bare, while the one above is quoted and its inner quotes are
  // escaped.
  EXPECT_NE(hud.find("body={}"), std::string::npos) << hud;
  const std::string content = log.find("content IPC parse hiba");
  // Bad page messages are logged at TRACE, not WARN, so they are visible only with the trace
  // filter that LogCapture sets.
  EXPECT_NE(content.find("TRACE"), std::string::npos) << content;
  EXPECT_NE(content.find("missing field `payload`"), std::string::npos) << content;
  EXPECT_NE(content.find(R"(body="{\"type\":\"tab.close\"}")"), std::string::npos) << content;
}

TEST(Bridges, ContentBridgeDecidesBySourceSenderAndSize) {
  LogCapture log;
  using S = ContentSource;
  // Valid JSON of an allowed kind, a little over 8 MiB long. Sent from an internal page, it can be
  // refused only for its size.
  const std::string big = R"({"type":"tab.new","pad":")" + std::string(8u << 20, 'x') + R"("})";
  // On a web address, only the browser's own script may speak, and only with content script kinds:
  // tab.new passes, window.close does not. The page itself gets nothing through there, while an
  // internal page may send both kinds tried here. The size limit applies to both text forms.
  const struct {
    std::optional<std::string_view> as_string, as_json;
    const char* sender;
    S source;
    bool delivered;
  } cases[] = {
      {R"({"type":"tab.new"})", std::nullopt, "https://web.example/", S::OwnScript, true},
      {R"({"type":"tab.new"})", std::nullopt, "https://web.example/", S::Page, false},
      {R"({"type":"tab.new"})", std::nullopt, "http://velko.newtab/", S::Page, false},
      {R"({"type":"tab.new"})", std::nullopt, "velko://localhost/newtab/", S::Page, true},
      {R"({"type":"window.close"})", std::nullopt, "https://web.example/", S::OwnScript, false},
      {R"({"type":"history.clear_all"})", std::nullopt, "velko://localhost/history/", S::Page, true},
      {std::nullopt, R"({"type":"history.clear_all"})", "velko://localhost/history/", S::Page, true},
      {std::nullopt, R"({"type":"tab.new"})", "https://web.example/", S::OwnScript, true},
      {big, std::nullopt, "velko://localhost/newtab/", S::Page, false},
      {std::nullopt, big, "velko://localhost/newtab/", S::Page, false},
      {"", "  ", "velko://localhost/newtab/", S::Page, false},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, so a failure does not print the oversized message.
    SCOPED_TRACE(std::string(c.sender) + " " + std::string(c.as_string.value_or(c.as_json.value_or("")).substr(0, 40)));
    EXPECT_EQ(receive_content_message({c.as_string, c.as_json, c.sender, c.source}).has_value(), c.delivered);
  }
  const std::string refused = log.find("Túl nagy oldalüzenet elutasítva");
  EXPECT_NE(refused.find("DEBUG"), std::string::npos) << refused;
  // Both oversized rows have the same length, so it does not matter which of them find() returns.
  EXPECT_NE(refused.find("bytes=" + std::to_string(big.size())), std::string::npos) << refused;
  EXPECT_EQ(log.find("content IPC parse hiba"), "");  // nothing oversized was read
}

}  // namespace
}  // namespace velko::protocol
