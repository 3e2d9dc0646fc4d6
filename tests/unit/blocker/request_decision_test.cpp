// The request handler's decision, as a table: exemptions, cookie stripping, the enabled
// switch and the type mapping.
#include "blocker/request_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velko::blocker {
namespace {

// Records what it was asked and blocks every URL containing "/ad".
class RecordingBlocker : public Blocker {
 public:
  // The views need not outlive the call, so both texts are copied into owned strings that can be
  // read after decide_request returns. check is const, hence the mutable calls.
  CheckResult check(std::string_view url, std::string_view source, RequestType type) const override {
    calls.push_back({std::string(url), std::string(source), type});
    return {url.find("/ad") != std::string_view::npos, std::nullopt};
  }
  // check ignores this flag, so a blocker that is switched off would still answer. The decision
  // has to leave it unasked, and a call made anyway shows up in calls.
  bool is_enabled() const override { return enabled; }
  void set_enabled(bool e) override { enabled = e; }
  struct Call {
    std::string url, source;
    RequestType type;
  };
  mutable std::vector<Call> calls;
  bool enabled = true;
};

// The exempt rows have cookie stripping and the blocker switched on, and most of their URLs
// contain "/ad", so a missed exemption shows up as a stripped cookie, a block or a recorded call.
TEST(RequestDecision, Table) {
  using RC = ResourceContext;
  struct Case {
    std::string name;
    std::optional<std::string> url;
    std::optional<RC> context;
    bool cookies;
    bool enabled;
    // On rows that are not exempt, strip follows cookies even with the blocker off, and block does
    // not affect it. asked tells a request that was never checked from one that was checked and
    // let through.
    bool strip, block, asked;
    // The type is compared only when asked is set, so rows that expect no call leave this at its
    // default.
    RequestType type = RequestType::Other;
  } cases[] = {
      {"unreadable URL", std::nullopt, RC::Script, true, true, false, false, false},
      {"data URL", "data:text/html,<b>ad</b>/ad", RC::Document, true, true, false, false, false},
      {"blob URL", "BLOB:https://a.com/ad", RC::Image, true, true, false, false, false},
      {"file URL", "file:///C:/ad", RC::Image, true, true, false, false, false},
      {"about URL", "About:blank", RC::Document, true, true, false, false, false},
      {"devtools", "devtools://devtools/ad", RC::Script, true, true, false, false, false},
      {"chrome devtools", "chrome-devtools://x/ad", RC::Script, true, true, false, false, false},
      {"edge page", "edge://settings/ad", RC::Document, true, true, false, false, false},
      {"internal alias", "http://velko.localhost/newtab/ad", RC::Document, true, true, false, false, false},
      {"name in the query: checked", "https://search.example/?q=VeLkO/ad", RC::Document, true, true, true, true, true,
       RequestType::Document},
      {"alias host, any case", "https://VELKO.Newtab/ad", RC::Image, true, true, false, false, false},
      {"plain request, cookies on", "https://a.com/page", RC::Document, true, true, true, false, true,
       RequestType::Document},
      {"blocked request", "https://a.com/ad.js", RC::Script, false, true, false, true, true, RequestType::Script},
      {"blocked, cookies too", "https://a.com/ad.js", RC::Script, true, true, true, true, true, RequestType::Script},
      {"blocker off, cookies on", "https://a.com/ad.js", RC::Script, true, false, true, false, false},
      {"blocker off, cookies off", "https://a.com/ad.js", RC::Script, false, false, false, false, false},
      {"stylesheet", "https://a.com/x.css", RC::Stylesheet, false, true, false, false, true, RequestType::Stylesheet},
      {"image", "https://a.com/x.png", RC::Image, false, true, false, false, true, RequestType::Image},
      {"media", "https://a.com/x.mp4", RC::Media, false, true, false, false, true, RequestType::Media},
      {"font", "https://a.com/x.woff", RC::Font, false, true, false, false, true, RequestType::Font},
      {"xhr", "https://a.com/api", RC::XmlHttpRequest, false, true, false, false, true, RequestType::XmlHttpRequest},
      {"fetch", "https://a.com/api", RC::Fetch, false, true, false, false, true, RequestType::XmlHttpRequest},
      {"text track", "https://a.com/x.vtt", RC::TextTrack, false, true, false, false, true, RequestType::Other},
      {"event source", "https://a.com/ev", RC::EventSource, false, true, false, false, true, RequestType::Other},
      {"websocket", "wss://a.com/ws", RC::Websocket, false, true, false, false, true, RequestType::Websocket},
      {"frame", "https://a.com/f.html", RC::Subdocument, false, true, false, false, true, RequestType::Subdocument},
      {"ping", "https://a.com/beacon", RC::Ping, false, true, false, false, true, RequestType::Ping},
      {"object", "https://a.com/x.swf", RC::Object, false, true, false, false, true, RequestType::Object},
      {"other context", "https://a.com/x", RC::Other, false, true, false, false, true, RequestType::Other},
      {"unreadable context", "https://a.com/x", std::nullopt, false, true, false, false, true, RequestType::Other},
  };
  for (const Case& c : cases) {
    RecordingBlocker blocker;
    blocker.enabled = c.enabled;
    std::optional<std::string_view> url;
    if (c.url) url = *c.url;
    RequestDecision d = decide_request(url, "https://page.example/", c.context, c.cookies, blocker);
    EXPECT_EQ(d.strip_cookie, c.strip) << c.name;
    EXPECT_EQ(d.block, c.block) << c.name;
    // Exactly one call or none. This has to be an ASSERT, since calls[0] below would read past the
    // end of an empty vector.
    ASSERT_EQ(blocker.calls.size(), c.asked ? 1u : 0u) << c.name;
    if (c.asked) {
      EXPECT_EQ(blocker.calls[0].url, *c.url) << c.name << ": the URL as received, not lower-cased";
      EXPECT_EQ(blocker.calls[0].source, "https://page.example/") << c.name;
      // Several contexts share a type: Fetch arrives as XmlHttpRequest, while TextTrack,
      // EventSource and a missing context arrive as Other.
      EXPECT_EQ(blocker.calls[0].type, c.type) << c.name;
    }
  }
}

TEST(RequestDecision, OnlyFramesAreSubdocuments) {
  // The loop reaches the whole enum only while its values run without gaps from 0 and Other stays
  // the last one; a context added after Other would go unchecked.
  for (int i = 0; i <= static_cast<int>(ResourceContext::Other); ++i) {
    const auto context = static_cast<ResourceContext>(i);
    // Comparing the two truth values tests both directions: Subdocument must map to Subdocument,
    // and no other context may.
    EXPECT_EQ(request_type_for(context) == RequestType::Subdocument, context == ResourceContext::Subdocument) << i;
  }
  EXPECT_EQ(request_type_for(std::nullopt), RequestType::Other);
}

// What is exempt is the internal scheme, the four alias hosts and the schemes no network
// request is made for; nothing is exempt for containing the browser's name somewhere.
TEST(RequestDecision, TheExemptionIsBySchemeAndHostNotBySubstring) {
  struct Case {
    const char* url;
    bool exempt;
  } cases[] = {
      {"velko://localhost/newtab/", true},
      {"VELKO://settings/", true},
      {"http://velko.localhost/newtab/", true},
      {"https://velko.newtab/", true},
      {"http://VELKO.Settings:8080/x?y", true},
      {"http://user@velko.history/", true},
      {"data:text/plain,x", true},
      {"blob:https://a.example/1", true},
      {"file:///tmp/x", true},
      {"about:blank", true},
      {"devtools://devtools/x", true},
      {"chrome-devtools://x", true},
      {"edge://settings", true},
      {"https://tracker.example/p?ref=velko", false},
      {"https://tracker.example/velko/p.gif", false},
      {"https://velko.hu/", false},
      {"https://velko.localhost.evil.example/", false},
      {"https://evil.velko.localhost/", false},
      {"https://velkoads.example/", false},
      {"https://a.example/#velko", false},
      {"velkox://a/", false},
      {"https://tracker.example/?u=http://velko.localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_exempt_url(c.url), c.exempt) << c.url;
}

TEST(RequestDecision, PingAndObjectRequestsMeetTheirRules) {
  // || anchors a rule at a host name, ^ marks where the host ends and the option after $ limits
  // the rule to one request type. Were Ping or Object mapped to Other, these rules would not match
  // and the requests would pass.
  auto engine = build_adblock_engine("||beacon.example^$ping\n||plugin.example^$object\n").value();
  struct Case {
    const char* url;
    ResourceContext context;
    bool block;
  } cases[] = {
      {"https://beacon.example/b", ResourceContext::Ping, true},
      {"https://beacon.example/b", ResourceContext::Image, false},
      {"https://beacon.example/b", ResourceContext::Other, false},
      {"https://plugin.example/p.swf", ResourceContext::Object, true},
      {"https://plugin.example/p.swf", ResourceContext::Other, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_request(std::string_view(c.url), "https://page.example/", c.context, false, *engine).block,
              c.block)
        << c.url << " " << request_type_name(request_type_for(c.context));
  }
}

TEST(RequestDecision, WithTheEmbeddedBlocker) {
  // Real rules are used here instead of RecordingBlocker, so the expected blocks depend on what
  // those rules contain.
  auto blocker = load_embedded();
  auto d = decide_request(std::string_view("https://www.google-analytics.com/analytics.js"), "",
                          ResourceContext::Script, false, *blocker);
  EXPECT_TRUE(d.block);
  // Upper-case letters in the path reach the engine unchanged and still match its rules.
  d = decide_request(std::string_view("https://www.youtube.com/API/stats/ads"), "https://www.youtube.com/",
                     ResourceContext::Image, false, *blocker);
  EXPECT_TRUE(d.block);
  // The page itself is let through yet loses its cookie: the two answers do not depend on each
  // other.
  d = decide_request(std::string_view("https://www.youtube.com/"), "", ResourceContext::Document, true, *blocker);
  EXPECT_FALSE(d.block);
  EXPECT_TRUE(d.strip_cookie);
}

TEST(RequestDecision, BlockResponse) {
  // The refusal and its log text are pinned word for word, so changing them means changing this
  // test too.
  EXPECT_EQ(kBlockResponse.status, 403);
  EXPECT_EQ(kBlockResponse.reason, "Blocked");
  EXPECT_EQ(kBlockResponseFailedLog, "CreateWebResourceResponse (block)");
}

}  // namespace
}  // namespace velko::blocker
