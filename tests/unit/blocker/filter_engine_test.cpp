// The list syntax, form by form: each case builds an engine from a few rules and checks
// requests that must and must not be blocked.
#include "blocker/filter_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velko::blocker {
namespace {

// Builds small engines from rules written inside the tests and puts single requests to them. The
// syntax table holds rule sets with requests and expected verdicts, and one test walks it with a
// fresh engine per entry, so rules can cancel or override one another within an entry but not
// across entries. Other tests look at what a yes or no can't show: build counters, redirect text,
// the important flag and the line numbers of matching rules. The rest cover very long URLs, party
// decisions over many hosts, one engine used by several threads, and split_url, which needs no
// engine.
std::unique_ptr<const FilterEngine> build(const std::vector<std::string>& rules, BuildStats* stats = nullptr) {
  // The views last only for this call, and many tests pass a temporary list that is gone before
  // the first match. The engine therefore has to keep its own copy of whatever rule text it needs
  // later, such as a redirect name.
  std::vector<std::string_view> views(rules.begin(), rules.end());
  return FilterEngine::build(views, stats);
}

struct Req {
  std::string url;
  // The URL of the page that makes the request; it decides party and domain= options. It may be
  // empty: a $3p rule on three.com is expected to block a request with no source, so an unknown
  // page counts as third party.
  std::string source;
  // Requests use the long type names, such as xmlhttprequest and subdocument, while rules may also
  // write the short forms xhr and frame.
  std::string type;
  // The expected verdict. A request hit by redirect-rule alone expects false here, since that
  // option names a replacement without blocking.
  bool blocked;
};

struct SyntaxCase {
  std::string name;
  std::vector<std::string> rules;
  // The false rows are mostly near misses that show where a form ends. With ||ads.example.com^ the
  // host badads.example.com fails because || has to start at a label, and ads.example.com.evil.net
  // fails because the dot after "com" is no separator for ^.
  std::vector<Req> requests;
};

// The table is built on the first call and returned by reference, so the loop variables in the
// test can refer into it without copying.
const std::vector<SyntaxCase>& syntax_cases() {
  static const std::vector<SyntaxCase> cases = {
      {"host anchor with separator",
       {"||ads.example.com^"},
       {{"https://ads.example.com/x.js", "https://site.org/", "script", true},
        {"https://ads.example.com", "https://site.org/", "script", true},
        {"https://ads.example.com:8443/x", "https://site.org/", "script", true},
        {"https://eu.ads.example.com/x", "https://site.org/", "image", true},
        {"https://ads.example.com.evil.net/x", "https://site.org/", "script", false},
        {"https://badads.example.com/x", "https://site.org/", "script", false},
        {"https://site.org/?u=ads.example.com/", "https://site.org/", "script", false}}},
      {"host anchor with path, question mark literal",
       {"||video.example/ptracking?"},
       {{"https://video.example/ptracking?ei=1", "https://video.example/", "xmlhttprequest", true},
        {"https://m.video.example/ptracking?x", "https://video.example/", "image", true},
        {"https://video.example/ptracking", "https://video.example/", "image", false},
        {"https://video.example/ptrackingx?", "https://video.example/", "image", false},
        {"https://othervideo.example/ptracking?x", "https://video.example/", "image", false}}},
      {"plain substring and wildcard",
       {"/banner/*/img^"},
       {{"https://a.com/banner/x/y/img?1", "https://b.com/", "image", true},
        {"https://a.com/banner/x/img", "https://b.com/", "image", true},
        {"https://a.com/banner/x/imgs", "https://b.com/", "image", false},
        {"https://a.com/banners/x/img/", "https://b.com/", "image", false}}},
      {"left and right anchors",
       {"|https://track.", "swf|"},
       {{"https://track.example.com/a", "https://b.com/", "script", true},
        {"http://x.com/?https://track.", "https://b.com/", "script", false},
        {"https://cdn.com/movie.swf", "https://b.com/", "object", true},
        {"https://cdn.com/movie.swf?x=1", "https://b.com/", "media", false}}},
      {"separator at the end matches the end of the URL",
       {"||cdn.com/lib.js^"},
       {{"https://cdn.com/lib.js", "https://b.com/", "script", true},
        {"https://cdn.com/lib.js?v=2", "https://b.com/", "script", true},
        {"https://cdn.com/lib.json", "https://b.com/", "script", false}}},
      {"exception overrides block, important overrides exception",
       {"||ads.com^", "@@||ads.com/ok/", "||ads.com/ok/forced$important", "@@||ads.com/ok/forced"},
       {{"https://ads.com/x", "https://b.com/", "script", true},
        {"https://ads.com/ok/x", "https://b.com/", "script", false},
        {"https://ads.com/ok/forced", "https://b.com/", "script", true}}},
      {"resource types and negations",
       {"||t.com^$script,image", "||u.com^$~image", "||v.com^$xhr", "||w.com^$frame", "||x.com^$document",
        "||y.com^$all", "||z.com^$popup"},
       {{"https://t.com/a", "https://b.com/", "script", true},
        {"https://t.com/a", "https://b.com/", "image", true},
        {"https://t.com/a", "https://b.com/", "stylesheet", false},
        {"https://u.com/a", "https://b.com/", "image", false},
        {"https://u.com/a", "https://b.com/", "font", true},
        {"https://v.com/a", "https://b.com/", "xmlhttprequest", true},
        {"https://v.com/a", "https://b.com/", "script", false},
        {"https://w.com/a", "https://b.com/", "subdocument", true},
        {"https://w.com/a", "https://b.com/", "document", false},
        {"https://x.com/", "https://x.com/", "document", true},
        {"https://x.com/a.js", "https://x.com/", "script", false},
        {"https://y.com/", "https://y.com/", "document", true},
        {"https://y.com/a", "https://b.com/", "websocket", true},
        {"https://z.com/a", "https://b.com/", "script", false}}},
      {"document exception: the page loads, its listed resources do not",
       {"@@||video.example^$document", "||video.example/pagead/"},
       {{"https://www.video.example/pagead/x", "https://www.video.example/", "document", false},
        {"https://www.video.example/pagead/x.js", "https://www.video.example/", "script", true}}},
      {"first and third party by registrable domain",
       {"||tp.com^$third-party", "||fp.com^$~third-party", "||one.com^$1p", "||three.com^$3p"},
       {{"https://tp.com/a", "https://site.org/", "script", true},
        {"https://cdn.tp.com/a", "https://www.tp.com/", "script", false},
        {"https://fp.com/a", "https://www.fp.com/", "script", true},
        {"https://fp.com/a", "https://site.org/", "script", false},
        {"https://one.com/a", "https://x.one.com/", "image", true},
        {"https://three.com/a", "https://three.com.evil.net/", "image", true},
        {"https://three.com/a", "", "image", true}}},
      {"public suffixes decide the party",
       {"||a.co.uk^$third-party"},
       {{"https://a.co.uk/x", "https://b.co.uk/", "script", true},
        {"https://a.co.uk/x", "https://www.a.co.uk/", "script", false}}},
      {"domain= and from= with exclusions and entities",
       {"/ad.js$domain=news.com|~sport.news.com", "/pixel.gif$from=shop.*", "/ban.png$domain=~safe.com"},
       {{"https://cdn.net/ad.js", "https://news.com/", "script", true},
        {"https://cdn.net/ad.js", "https://www.news.com/", "script", true},
        {"https://cdn.net/ad.js", "https://sport.news.com/", "script", false},
        {"https://cdn.net/ad.js", "https://othernews.com/", "script", false},
        {"https://cdn.net/pixel.gif", "https://www.shop.co.uk/", "image", true},
        {"https://cdn.net/pixel.gif", "https://shop.de/", "image", true},
        {"https://cdn.net/pixel.gif", "https://shopping.de/", "image", false},
        {"https://cdn.net/ban.png", "https://safe.com/", "image", false},
        {"https://cdn.net/ban.png", "https://unsafe.com/", "image", true}}},
      {"rules with only options",
       {"$script,domain=only.com", "*$image,third-party,domain=pics.com"},
       {{"https://any.net/x.js", "https://only.com/", "script", true},
        {"https://any.net/x.js", "https://other.com/", "script", false},
        {"https://cdn.net/a.png", "https://pics.com/", "image", true},
        {"https://pics.com/a.png", "https://pics.com/", "image", false}}},
      {"to= and denyallow= on the request host",
       {"*$script,to=evil.com|~good.evil.com", "$xhr,domain=site.com,denyallow=api.site.com"},
       {{"https://cdn.evil.com/x.js", "https://a.com/", "script", true},
        {"https://good.evil.com/x.js", "https://a.com/", "script", false},
        {"https://x.org/x.js", "https://a.com/", "script", false},
        {"https://track.io/e", "https://site.com/", "xmlhttprequest", true},
        {"https://api.site.com/e", "https://site.com/", "xmlhttprequest", false}}},
      {"case: insensitive unless match-case",
       {"/AdFrame.", "/BigBanner.$match-case"},
       {{"https://a.com/adframe.js", "https://b.com/", "script", true},
        {"https://a.com/ADFRAME.JS", "https://b.com/", "script", true},
        {"https://a.com/BigBanner.png", "https://b.com/", "image", true},
        {"https://a.com/bigbanner.png", "https://b.com/", "image", false}}},
      {"regular expressions",
       {"/^https?:\\/\\/[a-z]{8,15}\\.xyz\\//$script", "/banner\\d+\\.gif$/", "/ads/"},
       {{"https://abcdefghij.xyz/x.js", "https://b.com/", "script", true},
        {"https://abc.xyz/x.js", "https://b.com/", "script", false},
        {"https://abcdefghij.xyz/x.js", "https://b.com/", "image", false},
        {"https://a.com/banner12.gif", "https://b.com/", "image", true},
        {"https://a.com/banner12.gif?x", "https://b.com/", "image", false},
        {"https://a.com/loads/x", "https://b.com/", "image", true}}},
      {"badfilter cancels its rule",
       {"||gone.com^$script", "||gone.com^$script,badfilter", "||kept.com^"},
       {{"https://gone.com/x.js", "https://b.com/", "script", false},
        {"https://kept.com/x.js", "https://b.com/", "script", true}}},
      {"badfilter is an option name, not a word anywhere in the options",
       {"||d.com^$domain=badfilter.com", "||e.com^$script,domain=site.org|mybadfilter.net", "||f.com^$image",
        "||f.com^$ BadFilter ,image"},
       {{"https://d.com/x.js", "https://badfilter.com/", "script", true},
        {"https://d.com/x.js", "https://other.org/", "script", false},
        {"https://e.com/x.js", "https://mybadfilter.net/", "script", true},
        {"https://f.com/x.png", "https://b.com/", "image", false}}},
      {"a bare anchor is no rule at all",
       {"||", "|", "|||", "||$image", "@@|", "||real.com^"},
       {{"https://a.com/x.png", "https://b.com/", "image", false},
        {"https://a.com/", "https://b.com/", "document", false},
        {"https://real.com/x.png", "https://b.com/", "image", true}}},
      {"rule hosts and domains written in Unicode",
       {"||bücher.example^", "||ÄRGER.example/ads/", "||t.com^$domain=café.example", "||u.com^$domain=~müller.example"},
       {{"https://xn--bcher-kva.example/x.js", "https://b.com/", "script", true},
        {"https://shop.xn--bcher-kva.example/x.js", "https://b.com/", "script", true},
        {"https://xn--rger-koa.example/ads/1.png", "https://b.com/", "image", true},
        {"https://xn--rger-koa.example/other/1.png", "https://b.com/", "image", false},
        {"https://t.com/p.gif", "https://xn--caf-dma.example/", "image", true},
        {"https://t.com/p.gif", "https://cafe.example/", "image", false},
        {"https://u.com/p.gif", "https://xn--mller-kva.example/", "image", false},
        {"https://u.com/p.gif", "https://other.example/", "image", true}}},
      {"ping and object requests",
       {"||beacon.com^$ping", "||plugin.com^$object", "||both.com^$~ping"},
       {{"https://beacon.com/b", "https://b.com/", "ping", true},
        {"https://beacon.com/b", "https://b.com/", "image", false},
        {"https://plugin.com/p.swf", "https://b.com/", "object", true},
        {"https://plugin.com/p.swf", "https://b.com/", "other", false},
        {"https://both.com/x", "https://b.com/", "ping", false},
        {"https://both.com/x", "https://b.com/", "image", true}}},
      {"redirect rules count as blocked, redirect-rule alone does not",
       {"||r.com/a.js$script,redirect=noop.js", "||s.com/a.js$script,redirect-rule=noop.js"},
       {{"https://r.com/a.js", "https://b.com/", "script", true},
        {"https://s.com/a.js", "https://b.com/", "script", false}}},
      {"dollar signs in patterns, regexes and option values",
       {"/end\\.js$/$script", "||pay.com/a$b", "/page.js?1|$script,replace=/x$/y/", "||opt.com^$removeparam=/^z$/"},
       {{"https://x.com/end.js", "https://b.com/", "script", true},
        {"https://x.com/end.js?v=1", "https://b.com/", "script", false},
        {"https://x.com/end.js", "https://b.com/", "image", false},
        // "$b" is an options part with an unknown option: the rule is left out.
        {"https://pay.com/a$b", "https://b.com/", "image", false},
        {"https://x.com/page.js?1", "https://b.com/", "script", false},
        {"https://opt.com/?z=1", "https://b.com/", "script", false}}},
      {"unparsable request URLs match nothing",
       {"ads", "$image"},
       {{"no scheme ads", "https://b.com/", "image", false},
        {"https:///ads", "https://b.com/", "image", false},
        {"https://x.com/ads", "https://b.com/", "image", true}}},
  };
  return cases;
}

TEST(FilterEngineSyntax, FormsMatchAndDoNotMatch) {
  for (const SyntaxCase& c : syntax_cases()) {
    // A new engine for each entry: rules such as "$image" or "ads" would otherwise block requests
    // of unrelated entries.
    auto engine = build(c.rules);
    for (const Req& r : c.requests) {
      // EXPECT lets the walk go on after a mismatch, so one run lists all the wrong rows, each
      // with its entry name and request.
      EXPECT_EQ(engine->match(r.url, r.source, r.type).blocked, r.blocked)
          << c.name << ": " << r.type << " " << r.url << " from " << r.source;
    }
  }
}

TEST(FilterEngineSyntax, BadfilterAndBareAnchorsAreCounted) {
  BuildStats st;
  // The first two lines cancel out, the last two are bare anchors, and the third stays because
  // badfilter.com is there a value of domain= and not an option. The engine is dropped at once, as
  // the counters are filled during the build.
  build({"||gone.com^$script", "||gone.com^$script,badfilter", "||d.com^$domain=badfilter.com", "||", "|"}, &st);
  // The rule and the line that cancels it add 1 together, not 2, and neither shows up in
  // network_rules.
  EXPECT_EQ(st.badfiltered, 1u);
  EXPECT_EQ(st.invalid, 2u);
  EXPECT_EQ(st.network_rules, 1u);  // the rule with badfilter.com in its domain option
}

TEST(FilterEngineSyntax, RedirectTextAndImportantAreReported) {
  auto engine = build({"||r.com/a.js$script,redirect=noop.js", "||s.com^", "||s.com/x$redirect-rule=1x1.gif",
                       "||i.com^$important", "@@||i.com^"});
  auto r = engine->match("https://r.com/a.js", "https://b.com/", "script");
  EXPECT_TRUE(r.blocked);
  EXPECT_EQ(r.redirect, "noop.js");
  auto s = engine->match("https://s.com/x", "https://b.com/", "image");
  EXPECT_TRUE(s.blocked);
  // The block comes from ||s.com^ and the replacement from the separate redirect-rule line; the
  // result has to join the two.
  EXPECT_EQ(s.redirect, "1x1.gif");
  auto i = engine->match("https://i.com/", "https://b.com/", "image");
  EXPECT_TRUE(i.blocked);
  // @@||i.com^ matches this URL as well, so the flag also tells why the exception didn't apply.
  EXPECT_TRUE(i.important);
  // This URL is blocked by ||s.com^ but lies outside ||s.com/x, so the redirect text must stay
  // empty and not leak in from another rule.
  EXPECT_TRUE(engine->match("https://s.com/y", "https://b.com/", "image").redirect.empty());
}

TEST(FilterEngineBuild, SkipsAndCountsWhatItDoesNotBuild) {
  BuildStats st;
  // Each line lands in one counter: 3 comments, 4 cosmetic, 3 unsupported, 1 invalid and 4 network
  // rules make the 15 lines. A new kind of line has to keep that sum whole.
  auto engine = build({"! comment", "[Adblock Plus 2.0]", "", "example.com##.ad", "example.com#@#.ad",
                       "example.com#$#log", "example.com##+js(noeval)", "||csp.com^$csp=script-src 'none'",
                       "||rp.com^$removeparam=utm", "||gh.com^$generichide", "/(?!lookahead)/", "||ok.com^",
                       "@@||ok.com/fine", "  ||spaced.com^  ", "/re[a-z]+gex/"},
                      &st);
  EXPECT_EQ(st.lines, 15u);
  // The empty line and the bracketed list header count as comments, next to the line that starts
  // with an exclamation mark.
  EXPECT_EQ(st.comments, 3u);
  EXPECT_EQ(st.cosmetic, 4u);
  EXPECT_EQ(st.unsupported, 3u);
  EXPECT_EQ(st.invalid, 1u);
  // The exception and the regular expression are included here, so the next two counters are parts
  // of this number and not additions to it.
  EXPECT_EQ(st.network_rules, 4u);
  EXPECT_EQ(st.exception_rules, 1u);
  EXPECT_EQ(st.regex_rules, 1u);
  // The rule was written with blanks on both sides, which must be trimmed before the pattern is
  // read.
  EXPECT_TRUE(engine->match("https://spaced.com/", "https://b.com/", "image").blocked);
  // A rule with an unsupported option has to vanish completely. If just the option were dropped,
  // ||csp.com^ would remain and block the whole host.
  EXPECT_FALSE(engine->match("https://csp.com/", "https://b.com/", "script").blocked);
  EXPECT_FALSE(engine->match("https://rp.com/?utm=1", "https://b.com/", "script").blocked);
  // "regggex" splits into "re", "gg" for the [a-z]+ part, and "gex".
  EXPECT_TRUE(engine->match("https://x.com/regggex", "https://b.com/", "script").blocked);
}

TEST(FilterEngineBuild, MatchingLinesNameTheRules) {
  auto engine = build({"! c", "||a.com^", "/x.js", "@@||a.com/x.js", "||b.com^"});
  // Numbers start at 0 and count comment lines too: "! c" is 0, so the three hits are 1, 2 and 3.
  // The exception is listed beside the blocks it overrides, and the vector comparison also fixes
  // the ascending order.
  EXPECT_EQ(engine->matching_lines("https://a.com/x.js", "https://c.com/", "script"), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(engine->matching_lines("https://c.com/", "https://c.com/", "script").empty());
}

TEST(FilterEngineMatch, LongUrlsAndManyTokens) {
  auto engine = build({"||long.com/end^", "/needle/*"});
  std::string path;
  // 3000 rounds of "/a" give 6000 characters and as many short tokens as rounds, so a fixed limit
  // on URL length or token count would show up below.
  for (int i = 0; i < 3000; ++i) path += "/a";
  // The deciding token stands after all the others, so a search that gives up early would miss it.
  EXPECT_TRUE(engine->match("https://x.org" + path + "/needle/", "https://b.com/", "image").blocked);
  // The pattern needs the slash after "needle"; here an "s" follows.
  EXPECT_FALSE(engine->match("https://x.org" + path + "/needles", "https://b.com/", "image").blocked);
  // The reverse layout: the hit is at the front, "?" serves as the separator for ^, and the long
  // tail must not disturb it.
  EXPECT_TRUE(engine->match("https://long.com/end?" + path, "https://b.com/", "image").blocked);
}

TEST(FilterEngineMatch, PartyAcrossManyAlternatingHosts) {
  // More hosts than any per-thread memory of recent answers holds, visited in turns: each
  // answer must stay tied to its own host.
  auto engine = build({"/p.gif$third-party", "/q.gif$~third-party"});
  const char* sites[] = {"a.co.uk", "b.co.uk", "a.com", "b.com", "x.a.com", "y.b.com", "c.org", "www.c.org"};
  // Later rounds ask the same pairs again, so an answer remembered wrongly from an earlier round
  // shows up as a mismatch.
  for (int round = 0; round < 3; ++round) {
    for (const char* req : sites) {
      for (const char* src : sites) {
        std::string r(req), s(src);
        // Walks back from the end one dot per label. For "x.a.com" d goes 7, 3, 1 and the result
        // is "a.com"; for "a.com" the second search finds no dot, d becomes npos and the whole
        // host is returned.
        auto base = [](const std::string& h) {  // the last two labels, three under "co.uk"
          size_t labels = h.ends_with(".co.uk") ? 3 : 2;
          size_t d = h.size();
          // The loop ends once the dots run out, and the test for 0 keeps d - 1 from wrapping
          // around.
          for (size_t i = 0; i < labels && d != std::string::npos; ++i)
            d = d == 0 ? std::string::npos : h.rfind('.', d - 1);
          return d == std::string::npos ? h : h.substr(d + 1);
        };
        bool third = base(r) != base(s);
        // The two rules are opposites, so exactly one of /p.gif and /q.gif may be blocked for a
        // pair. An engine that blocked everything, or nothing, would fail one of the checks.
        EXPECT_EQ(engine->match("https://" + r + "/p.gif", "https://" + s + "/", "image").blocked, third)
            << r << " " << s;
        EXPECT_EQ(engine->match("https://" + r + "/q.gif", "https://" + s + "/", "image").blocked, !third)
            << r << " " << s;
      }
    }
  }
}

TEST(FilterEngineMatch, SharedBetweenThreads) {
  auto engine = build({"||ads.com^", "@@||ads.com/ok", "/track.gif$domain=site.org", "||y.co.uk^$third-party"});
  std::vector<std::thread> threads;
  // One slot per thread, sized before the first thread starts. No two threads write the same
  // element and the vector never moves, so no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The engine and the
    // counters are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        // The URL changes with i, so the threads keep matching new text beside the three fixed
        // requests.
        bool a = engine->match("https://ads.com/x" + std::to_string(i), "https://b.com/", "script").blocked;
        bool b = engine->match("https://ads.com/ok", "https://b.com/", "script").blocked;
        bool c = engine->match("https://c.net/track.gif", "https://www.site.org/", "image").blocked;
        // co.uk is a public suffix, which makes y.co.uk and z.co.uk different sites and the
        // request third party.
        bool d = engine->match("https://y.co.uk/", "https://z.co.uk/", "image").blocked;
        // b is the request covered by the exception, so it alone is expected to be false.
        if (!a || b || !c || !d) ++wrong[t];
      }
    });
  }
  // The joins must come before the counters are read, as they make the threads' writes visible
  // here. Destroying a thread that is still joinable would also end the program.
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST(SplitUrl, SchemeAndHost) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
  } cases[] = {
      {"https://a.b.com/x", true, "a.b.com"},
      {"https://user:pw@a.com:8080/x", true, "a.com"},
      {"http://[::1]:80/", true, "[::1]"},
      {"wss://h.com?x", true, "h.com"},
      {"about:blank", true, ""},
      {"https:///x", false, ""},
      {"no-scheme", false, ""},
      {"1http://a.com/", false, ""},
  };
  for (const Case& c : cases) {
    UrlParts p = split_url(c.url);
    EXPECT_EQ(p.ok, c.ok) << c.url;
    // The host is compared only after a successful split, so the test lays down nothing about its
    // value for a refused URL.
    if (p.ok) {
      EXPECT_EQ(p.host, c.host) << c.url;
    }
  }
}

}  // namespace
}  // namespace velko::blocker
