/*
 * Checks the URL parser and the lighter scheme_and_host accessor against each other and against
 * fixed tables. The serialised URLs from the conformance data serve as a large sample for
 * properties that must hold for each of them, while the tables pin down single components and edge
 * cases.
 */
#include "url/url.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"

namespace velko::url {
namespace {

// Every URL that parses in the conformance data, in serialised form.
std::vector<std::string> conformance_hrefs() {
  std::vector<std::string> out;
  auto text = fs::read_file(std::string(VELKO_TESTDATA_DIR) + "/url/urltestdata.json");
  // A read or parse error yields an empty list without failing here; the size check in the caller
  // turns it into a failure.
  if (!text.ok()) return out;
  auto doc = json::parse(*text);
  if (!doc.ok()) return out;
  for (const auto& c : doc->items) {
    // The array also holds plain strings used as comments and cases without an href, so both are
    // skipped.
    const json::Value* href = c.is_object() ? c.find("href") : nullptr;
    if (href && href->is_string()) out.push_back(href->text);
  }
  return out;
}

TEST(UrlProperties, SerialisedFormsReparseToThemselvesAndSplitLikeTheParser) {
  auto hrefs = conformance_hrefs();
  // Without this check an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_GT(hrefs.size(), 500u);
  for (const auto& href : hrefs) {
    SCOPED_TRACE(href);
    auto u = parse(href);
    // Must be an ASSERT, since the following lines dereference the result.
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->href(), href);
    // The fast accessor agrees with the full parser on every canonical URL.
    auto sh = scheme_and_host(href);
    ASSERT_TRUE(sh.has_value());
    EXPECT_EQ(sh->scheme, u->scheme());
    EXPECT_EQ(sh->host, u->hostname());
  }
}

TEST(UrlComponents, OptionalPartsDistinguishAbsentFromEmpty) {
  const struct {
    const char* input;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
    std::optional<uint16_t> port;
    HostKind host;
    bool opaque;
  } cases[] = {
      {"https://a.example/p", std::nullopt, std::nullopt, std::nullopt, HostKind::Domain, false},
      {"https://a.example/p?#", "", "", std::nullopt, HostKind::Domain, false},
      {"https://a.example:8443/?q=1#f", "q=1", "f", 8443, HostKind::Domain, false},
      {"http://1.2.3.4:80/", std::nullopt, std::nullopt, std::nullopt, HostKind::IPv4, false},
      {"http://[::1]/", std::nullopt, std::nullopt, std::nullopt, HostKind::IPv6, false},
      {"velko://localhost/newtab/", std::nullopt, std::nullopt, std::nullopt, HostKind::Opaque, false},
      {"file:///tmp/x", std::nullopt, std::nullopt, std::nullopt, HostKind::Empty, false},
      {"about:blank", std::nullopt, std::nullopt, std::nullopt, HostKind::None, true},
      {"name:1234", std::nullopt, std::nullopt, std::nullopt, HostKind::None, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = parse(c.input);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->query(), c.query);
    EXPECT_EQ(u->fragment(), c.fragment);
    EXPECT_EQ(u->port_number(), c.port);
    EXPECT_EQ(u->host_kind(), c.host);
    EXPECT_EQ(u->has_opaque_path(), c.opaque);
  }
}

// User info and port are cut from the host, but IPv6 brackets stay. A URL without a host still
// succeeds with an empty one; failure is kept for a missing colon or an empty scheme.
TEST(UrlFastAccessor, SplitsSchemeAndHost) {
  const struct {
    const char* url;
    const char* scheme;
    const char* host;
  } cases[] = {
      {"https://cdn.example.com/a.js?x#y", "https", "cdn.example.com"},
      {"https://user:pw@tracker.example:8443/p", "https", "tracker.example"},
      {"http://[2001:db8::1]:8080/", "http", "[2001:db8::1]"},
      {"http://h?q", "http", "h"},
      {"http://h#f", "http", "h"},
      {"about:blank", "about", ""},
      {"data:text/plain,hi", "data", ""},
      {"file:///etc/hosts", "file", ""},
      {"velko://localhost/settings/", "velko", "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto sh = scheme_and_host(c.url);
    ASSERT_TRUE(sh.has_value());
    EXPECT_EQ(sh->scheme, c.scheme);
    EXPECT_EQ(sh->host, c.host);
  }
  EXPECT_FALSE(scheme_and_host("no-colon").has_value());
  EXPECT_FALSE(scheme_and_host(":x").has_value());
}

TEST(UrlParse, TwoStringFormResolvesAgainstTheBase) {
  // The base directory is /a/b/, ".." removes b, and c?d is added, giving /a/c?d.
  auto u = parse("../c?d", std::string_view("https://h.example/a/b/"));
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), "https://h.example/a/c?d");
  // A base that does not parse fails the whole call.
  EXPECT_FALSE(parse("x", std::string_view("not a url")).has_value());
  EXPECT_TRUE(can_parse("name:1234"));
  EXPECT_FALSE(can_parse("://x"));
  // With no base, a bare host has no scheme and cannot parse, while "name:1234" is read as scheme
  // "name".
  EXPECT_FALSE(can_parse("example.com"));
}

}  // namespace
}  // namespace velko::url
