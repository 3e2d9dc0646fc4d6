#include "url/address.h"

#include <gtest/gtest.h>

namespace velko::url {
namespace {

// The Search rows below spell out this prefix in full, so a change here must be made in them too.
constexpr std::string_view kTemplate = "https://search.example/?q={query}";

TEST(ResolveAddress, EachInputClass) {
  const struct {
    const char* input;
    AddressKind kind;
    const char* address;
  } cases[] = {
      {"", AddressKind::Blank, "about:blank"},
      {"   \t ", AddressKind::Blank, "about:blank"},
      {"\xe3\x80\x80\xc2\xa0", AddressKind::Blank, "about:blank"},  // ideographic and no-break spaces
      {"velko://localhost/settings/", AddressKind::Internal, "velko://localhost/settings/"},
      {"  velko://localhost/newtab/  ", AddressKind::Internal, "velko://localhost/newtab/"},
      {"velko://", AddressKind::Internal, "velko://"},
      {"velko:/x", AddressKind::Url, "velko:/x"},
      {"https://example.com/a?b#c", AddressKind::Url, "https://example.com/a?b#c"},
      {"HTTPS://Example.COM", AddressKind::Url, "HTTPS://Example.COM"},  // as typed, not normalised
      {"ftp://files.example/x", AddressKind::Url, "ftp://files.example/x"},
      {"name:1234", AddressKind::Url, "name:1234"},  // a word without a dot stays a scheme
      // A host with a port is a web address on that port, not a URL with the host as scheme.
      {"localhost:3000", AddressKind::HostPort, "http://localhost:3000"},
      {"LOCALHOST:3000/app?x=1", AddressKind::HostPort, "http://LOCALHOST:3000/app?x=1"},
      {"example.com:8080/x", AddressKind::HostPort, "http://example.com:8080/x"},
      {"myhost.lan:8080", AddressKind::HostPort, "http://myhost.lan:8080"},
      {" myhost.lan:8080#top ", AddressKind::HostPort, "http://myhost.lan:8080#top"},
      {"127.0.0.1:8080/", AddressKind::HostPort, "http://127.0.0.1:8080/"},
      {"my-host.lan:65535", AddressKind::HostPort, "http://my-host.lan:65535"},
      {"example.com:65536", AddressKind::Url, "example.com:65536"},  // no such port: a scheme as before
      {"example.com:80a", AddressKind::Url, "example.com:80a"},      // not a port: a scheme
      {"example.com:", AddressKind::Url, "example.com:"},
      {"http://localhost:3000", AddressKind::Url, "http://localhost:3000"},
      {"user@example.com:8080", AddressKind::Host, "https://user@example.com:8080"},
      {"mailto:a@b.example", AddressKind::Url, "mailto:a@b.example"},
      {"example.com", AddressKind::Host, "https://example.com"},
      {"sub.example.com/path?q=1", AddressKind::Host, "https://sub.example.com/path?q=1"},
      {"localhost/x", AddressKind::Host, "https://localhost/x"},
      {"localhost", AddressKind::Host, "https://localhost"},
      {"weather", AddressKind::Search, "https://search.example/?q=weather"},
      {"example.com is down", AddressKind::Search, "https://search.example/?q=example.com+is+down"},
      {"://example.com", AddressKind::Search, "https://search.example/?q=%3A%2F%2Fexample.com"},
      {"  two words ", AddressKind::Search, "https://search.example/?q=two+words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = resolve_address(c.input, kTemplate);
    // Kind and address are checked separately because a row can be right in one and wrong in the
    // other, as when a host with a port is given https.
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.address, c.address);
  }
}

TEST(SearchEncoding, BytesAndTemplate) {
  // A space becomes "+", so a typed "+" has to become %2B or the two could not be told apart.
  EXPECT_EQ(encode_search_query("A&B 1+1"), "A%26B+1%2B1");
  // Non-ASCII text is escaped byte by byte from its UTF-8 form with upper-case hex, so the two
  // bytes C3 A1 give %C3%A1.
  EXPECT_EQ(encode_search_query("\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91"), "%C3%A1rv%C3%ADzt%C5%B1r%C5%91");
  EXPECT_EQ(encode_search_query("az-AZ_09.~"), "az-AZ_09.~");
  EXPECT_EQ(encode_search_query("/?#%\"'\n"), "%2F%3F%23%25%22%27%0A");
  // Each placeholder is filled. A template without one comes back unchanged and the query is
  // dropped, as the next two lines show.
  EXPECT_EQ(search_url("a b", "x={query}&y={query}"), "x=a+b&y=a+b");
  EXPECT_EQ(search_url("a b", "https://fixed.example/"), "https://fixed.example/");
  EXPECT_EQ(search_url("q", ""), "");
  EXPECT_EQ(search_url("{query}", "{query}"), "%7Bquery%7D");  // no re-expansion
}

TEST(LoadAndDisplayForms, Conversions) {
  const struct {
    const char* in;
    const char* load;
  } loads[] = {
      {"velko://localhost/newtab/", "http://velko.localhost/newtab/"},
      {"velko://settings", "http://velko.settings"},
      {"velko://a/velko://b", "http://velko.a/velko://b"},
      {"velko://", "http://velko."},
      {"velko:/", "velko:/"},
      {" velko://localhost/", " velko://localhost/"},  // no trimming
      {"https://example.com/", "https://example.com/"},
      {"", ""},
  };
  for (const auto& c : loads) EXPECT_EQ(to_load_url(c.in), c.load) << c.in;

  // The hosts velko.newtab and velko.settings each stand for one page, so their path and query are
  // discarded. velko.localhost keeps its path but loses query and fragment: "/history?x=1#top" is
  // shown as "/history". Anything else is returned exactly as received, even if it is not a URL.
  const struct {
    const char* in;
    const char* shown;
  } shows[] = {
      {"http://velko.newtab/", "velko://localhost/newtab/"},
      {"http://velko.settings/anything?x", "velko://localhost/settings/"},
      {"http://VELKO.Settings/", "velko://localhost/settings/"},
      {"http://velko.localhost/settings/", "velko://localhost/settings/"},
      {"http://velko.localhost/history?x=1#top", "velko://localhost/history"},
      {"http://velko.localhost", "velko://localhost/"},
      {"http://velko.history/", "http://velko.history/"},
      {"velko://localhost/settings/", "velko://localhost/settings/"},
      {"HTTPS://Example.COM/a", "HTTPS://Example.COM/a"},  // as received
      {"about:blank", "about:blank"},
      {"not a url", "not a url"},
  };
  for (const auto& c : shows) EXPECT_EQ(display_url(c.in), c.shown) << c.in;

  // Round trip: every internal page shown as typed after its loaded form comes back.
  for (auto page : {NEW_TAB_URL, SETTINGS_PAGE_URL, HISTORY_PAGE_URL}) {
    // Display drops the query and fragment on velko.localhost, so a page constant that carried
    // either would not survive this trip.
    EXPECT_EQ(display_url(to_load_url(page)), page);
  }
}

TEST(NewTabTest, BothFormsAndNothingElse) {
  const struct {
    const char* text;
    bool new_tab;
  } cases[] = {
      {"velko://localhost/newtab/", true},
      {"  VELKO://LOCALHOST/NEWTAB/  ", true},
      {"velko://newtab", true},
      {"http://velko.localhost/newtab/", true},
      {"http://velko.newtab/", true},
      {"velko://localhost/settings/", false},
      {"http://velko.localhost/settings/", false},
      {"https://example.com/newtab", false},
      {"", false},
      // Real sites named like the alias hosts are not the new-tab page.
      {"https://velko.newtab.example/", false},
      {"http://velko.localhost.example/newtab/", false},
      {"https://velko.hu/newtab/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_new_tab_url(c.text), c.new_tab) << c.text;
}

TEST(InternalAddress, TheFourHostsOfEachFormAndNothingElse) {
  for (const char* host : {"localhost", "NEWTAB", "settings", "history"}) EXPECT_TRUE(is_internal_host(host)) << host;
  for (const char* host : {"velko.localhost", "VELKO.NEWTAB", "velko.Settings", "velko.history"}) {
    EXPECT_TRUE(is_alias_host(host)) << host;
    EXPECT_FALSE(is_internal_host(host)) << host;
  }
  // A prefix test would let "velko.settings.hu" through and a suffix test "evil.velko.history", so
  // only the full name may match. A trailing dot also makes it a different name.
  for (const char* host : {"velko.hu", "velko.example", "velko.", "velko", "", "xvelko.settings", "velko.settings.hu",
                           "evil.velko.history", "velko.localhost."}) {
    EXPECT_FALSE(is_alias_host(host)) << host;
  }
  // With velko the host must be an internal one, with http or https an alias; the port is ignored
  // and other schemes such as ws are refused. "velko:settings" has no host, so it fails despite
  // its scheme.
  const struct {
    const char* url;
    bool internal;
  } cases[] = {
      {"velko://localhost/settings/", true},
      {"velko://newtab", true},
      {"VELKO://History/x", true},
      {"http://velko.settings/", true},
      {"https://Velko.Localhost:81/x", true},
      {"http://velko.history?x", true},
      {"http://velko.hu/", false},
      {"https://velko.example/form", false},
      {"velko://anything/", false},
      {"ws://velko.settings/", false},
      {"http://velko.settings.hu/", false},
      {"https://example.com/?velko.settings", false},
      {"velko:settings", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_internal_address(c.url), c.internal) << c.url;
}

TEST(Homepage, TrimmedOrNewTab) {
  // Blank is decided after trimming, so spaces and tabs alone also select the new-tab page.
  EXPECT_EQ(homepage_or_default(""), NEW_TAB_URL);
  EXPECT_EQ(homepage_or_default("  \t"), NEW_TAB_URL);
  EXPECT_EQ(homepage_or_default(" https://home.example/ "), "https://home.example/");
}

}  // namespace
}  // namespace velko::url
