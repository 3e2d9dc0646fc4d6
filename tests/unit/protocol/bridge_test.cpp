#include "protocol/bridge.h"

#include <gtest/gtest.h>

namespace velko::protocol {
namespace {

TEST(ContentMessageText, StringWinsThenJsonStringValueThenJsonText) {
  using O = std::optional<std::string_view>;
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
    SCOPED_TRACE(c.as_json.value_or("<none>"));
    EXPECT_EQ(content_message_text(c.as_string, c.as_json), c.text);
  }
}

TEST(ContentSenderRule, InternalPagesOnlyUnderTheVelkoScheme) {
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
      FromUiKind::ReaderAvailable, FromUiKind::ReaderPref,
  };
  int allowed_from_web = 0;
  for (size_t i = 0; i < kFromUiKindCount; ++i) {
    auto kind = static_cast<FromUiKind>(i);
    SCOPED_TRACE(from_ui_type_name(kind));
    bool in_set = std::find(std::begin(content_script), std::end(content_script), kind) != std::end(content_script);
    EXPECT_EQ(is_content_script_message(kind), in_set);
    EXPECT_EQ(content_sender_allowed("https://web.example/", kind), in_set);
    EXPECT_EQ(content_sender_allowed("http://velko.settings/", kind), in_set);
    EXPECT_TRUE(content_sender_allowed("velko://localhost/settings/", kind));
    allowed_from_web += in_set;
  }
  EXPECT_EQ(allowed_from_web, 14);
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::SettingsWrite));
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::UpdateInstall));
  EXPECT_FALSE(content_sender_allowed("https://web.example/", FromUiKind::WindowClose));
}

}  // namespace
}  // namespace velko::protocol
