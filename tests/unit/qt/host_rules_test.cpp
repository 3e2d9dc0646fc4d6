/*
 * Checks small pure functions that sit between the browser and the Qt web engine: joining engine
 * switches, building the user agent, redirecting alias hosts, naming request types and naming
 * downloads. They are called with plain strings and numbers, so no engine has to run. Only the
 * resource type constants come from Qt itself.
 */
#include "qt/host_rules.h"

#include <gtest/gtest.h>

#include <QWebEngineUrlRequestInfo>
#include <string>

namespace velko::qt {
namespace {

TEST(HostRules, OurSwitchesFollowInheritedOnes) {
  // A blank inherited value counts as empty, and spaces at its end are dropped, so no stray space
  // is left when either side is empty. Quoted parts holding spaces and commas are passed on as
  // they are.
  struct Case {
    std::string inherited, ours, want;
  } cases[] = {
      {"", "--disable-gpu", "--disable-gpu"},
      {"  ", "--disable-gpu", "--disable-gpu"},
      {R"(--host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1")", "--a --b",
       R"(--host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" --a --b)"},
      {"--x ", "", "--x"},
  };
  for (const auto& c : cases) EXPECT_EQ(append_chromium_flags(c.inherited, c.ours), c.want) << c.inherited;
}

TEST(HostRules, ContentUserAgentNamesLinuxAndTheEngine) {
  // The engine version is an argument, so the expected text does not depend on the Qt in use. It
  // appears only in the Chrome part; the product version at the end is fixed.
  EXPECT_EQ(content_user_agent("102.0.5005.177"),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0.5005.177 "
            "Safari/537.36 VELKO/0.1.3");
}

TEST(HostRules, AliasHostsBecomeTheInternalScheme) {
  struct Case {
    std::string host, pq;
    // Holds std::nullopt for a host that is not an alias.
    std::optional<std::string> want;
  } cases[] = {
      {"velko.localhost", "/newtab/", "velko://localhost/newtab/"},
      {"VELKO.LocalHost", "/settings/?a=1", "velko://localhost/settings/?a=1"},
      {"velko.newtab", "", "velko://newtab/"},
      {"velko.settings", "/", "velko://settings/"},
      {"velko.history", "/x", "velko://history/x"},
      {"velko.example", "/", std::nullopt},
      {"localhost", "/newtab/", std::nullopt},
      {"evil.velko.localhost", "/", std::nullopt},
      {"velko.localhost.evil", "/", std::nullopt},
      {"velko.hu", "/", std::nullopt},
      {"velko.settings.hu", "/", std::nullopt},
      {"velko.", "/", std::nullopt},
      {"velko.history.", "/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alias_target(c.host, c.pq), c.want) << c.host << c.pq;
    // The interceptor serves exactly the hosts it redirects; every other host goes out.
    EXPECT_EQ(is_alias_host(c.host), c.want.has_value()) << c.host;
  }
}

TEST(HostRules, EngineResourceTypesMapToRequestTypes) {
  // The engine's own constants, so a renumbering in Qt shows here; the type is what the
  // request decision asks the blocker with.
  using R = QWebEngineUrlRequestInfo;
  struct Case {
    // A plain int, so that a row can hold -1, which is none of the engine's constants.
    int engine;
    std::string_view want;
  } cases[] = {
      {R::ResourceTypeMainFrame, "document"},
      {R::ResourceTypeSubFrame, "subdocument"},
      {R::ResourceTypeStylesheet, "stylesheet"},
      {R::ResourceTypeScript, "script"},
      {R::ResourceTypeImage, "image"},
      {R::ResourceTypeFontResource, "font"},
      {R::ResourceTypeSubResource, "other"},
      {R::ResourceTypeObject, "object"},
      {R::ResourceTypeMedia, "media"},
      {R::ResourceTypeWorker, "other"},
      {R::ResourceTypeFavicon, "other"},
      {R::ResourceTypeXhr, "xmlhttprequest"},
      {R::ResourceTypePing, "ping"},
      {R::ResourceTypeCspReport, "other"},
      {R::ResourceTypeWebSocket, "websocket"},
      {R::ResourceTypeUnknown, "other"},
      {-1, "other"},
  };
  for (const auto& c : cases) {
    // Three steps are tested as one chain: engine number to context, context to request type, type
    // to name. Numbers without a match of their own, -1 included, end as "other".
    EXPECT_EQ(blocker::request_type_name(blocker::request_type_for(resource_context(c.engine))), c.want) << c.engine;
  }
}

TEST(HostRules, DownloadNames) {
  // The name is the part after the last slash. If that is empty or not valid UTF-8, as with the
  // bytes ff fe, the fixed word takes its place; valid accented names are kept.
  EXPECT_EQ(download_display_name("/home/a/Downloads/report.pdf"), "report.pdf");
  EXPECT_EQ(download_display_name("/home/a/Downloads/"), "fájl");
  EXPECT_EQ(download_display_name(""), "fájl");
  EXPECT_EQ(download_display_name("/tmp/\xff\xfe.bin"), "fájl");
  EXPECT_EQ(download_display_name("/tmp/árvíztűrő.txt"), "árvíztűrő.txt");
}

}  // namespace
}  // namespace velko::qt
