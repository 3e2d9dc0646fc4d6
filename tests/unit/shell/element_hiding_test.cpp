// Element hiding as the content profile's document scripts: which scripts each navigation
// puts in force, what they carry, and how the blocker's switch, the shield's exemptions,
// a new engine and the cap on host scripts change them.
#include "shell/element_hiding.h"

#include <gtest/gtest.h>

#include "blocker/blocker.h"
#include "blocker/cosmetic.h"

namespace velko {
namespace {

const std::vector<std::string_view> kRules = {
    "##.generic-ad",         "example.com##.ad-box",           "example.com#@#.scoped-ad",
    "##.scoped-ad",  // generic, but example.com excepts it
    "other.org##.other-box", "@@||nogeneric.com^$generichide", "@@||noelem.com^$elemhide",
};

struct Rig {
  std::shared_ptr<blocker::AdblockEngine> blocker;
  std::shared_ptr<ShieldExemptions> exemptions = std::make_shared<ShieldExemptions>();
  std::unique_ptr<ElementHiding> hiding;

  explicit Rig(size_t max_hosts = 64) {
    blocker = std::move(blocker::build_adblock_engine("||ads.example^\n")).value();
    blocker->replace_cosmetic(blocker::CosmeticEngine::build(kRules));
    hiding = std::make_unique<ElementHiding>(blocker, exemptions, "/*runtime*/", max_hosts);
  }
  std::vector<DocumentScript> go(std::string_view url, bool main_frame = true, std::string_view page = "") {
    return hiding->on_navigation(url, main_frame, page);
  }
};

const DocumentScript* named(const std::vector<DocumentScript>& changes, std::string_view name) {
  for (const DocumentScript& c : changes)
    if (c.name == name) return &c;
  return nullptr;
}

bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(ElementHiding, FirstNavigationBringsTheGenericSheetForMainFrames) {
  Rig rig;
  auto changes = rig.go("https://plain.net/");
  ASSERT_EQ(changes.size(), 1u) << "a host that needs nothing more has no script";
  const DocumentScript& g = changes[0];
  EXPECT_EQ(g.name, "velko-hide");
  EXPECT_FALSE(g.subframes);
  EXPECT_TRUE(g.source.starts_with("// ==UserScript==\n// @match *://*/*\n// ==/UserScript==\n/*runtime*/"));
  // A class's rules travel keyed by it, as text for JSON.parse.
  EXPECT_TRUE(has(g.source, R"("keyed":JSON.parse("{\".generic-ad\":\".generic-ad{display:none!important}\\n\"}"))"));
  // A generic selector some site excepts is not in the shared sheet but in the scoped list.
  EXPECT_TRUE(has(g.source, R"("scoped":[".scoped-ad"])"));
  EXPECT_FALSE(has(g.source, ".scoped-ad{"));
  EXPECT_TRUE(rig.go("https://plain.net/other").empty());
}

TEST(ElementHiding, EachHostGetsWhatItsDocumentsNeed) {
  struct Case {
    const char* url;
    const char* name;  // "" when the host needs no script
    std::vector<std::string_view> in, out;
  };
  const Case cases[] = {
      {"https://www.example.com/page",
       "velko-hide:www.example.com",
       {"// @match *://www.example.com/*\n", R"("generic":true)", R"(.ad-box{display:none!important}\n)",
        R"("excluded":[0])"},
       {".generic-ad", "other-box"}},
      {"http://other.org:8080/x", "velko-hide:other.org", {R"("generic":true,"css":".other-box{)"}, {"excluded"}},
      {"https://nogeneric.com/", "velko-hide:nogeneric.com", {R"({"generic":false})"}, {"css", "excluded"}},
      {"https://sub.noelem.com/a", "velko-hide:sub.noelem.com", {R"({"off":true})"}, {"generic"}},
      {"https://plain.net/", "", {}, {}},
      {"velko://localhost/settings/", "", {}, {}},
      {"about:blank", "", {}, {}},
      {"https://[::1]/", "", {}, {}},
  };
  Rig rig;
  (void)rig.go("https://first.net/");
  for (const Case& c : cases) {
    auto changes = rig.go(c.url);
    if (!*c.name) {
      EXPECT_TRUE(changes.empty()) << c.url;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.url;
    EXPECT_EQ(changes[0].name, c.name);
    EXPECT_TRUE(changes[0].subframes) << c.url;
    for (std::string_view part : c.in) EXPECT_TRUE(has(changes[0].source, part)) << c.url << " lacks " << part;
    for (std::string_view part : c.out) EXPECT_FALSE(has(changes[0].source, part)) << c.url << " has " << part;
  }
  // A frame of its own host gets that host's script, as a page would.
  auto frame = rig.go("https://example.com/frame", false, "https://plain.net/");
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].name, "velko-hide:example.com");
}

TEST(ElementHiding, ProtectionSwitchedOffForASiteTurnsItsHidingOff) {
  Rig rig;
  (void)rig.go("https://www.example.com/");
  rig.exemptions->add("example.com");
  rig.exemptions->add("plain.net");
  auto off = rig.go("https://www.example.com/");
  ASSERT_EQ(off.size(), 1u);
  EXPECT_TRUE(has(off[0].source, R"(window.__velkoHiding.site({"off":true}))"));
  // A host that needs nothing when protected needs a script while it is not, and the
  // frames of an exempt site's pages are let be.
  EXPECT_EQ(rig.go("https://plain.net/").size(), 1u);
  EXPECT_TRUE(rig.go("https://other.org/ad", false, "https://www.example.com/").empty());
  // Back on: the host's script returns to its selectors; the plain host's goes.
  rig.exemptions->remove("example.com");
  rig.exemptions->remove("plain.net");
  auto on = rig.go("https://www.example.com/");
  ASSERT_EQ(on.size(), 1u);
  EXPECT_TRUE(has(on[0].source, ".ad-box"));
  auto plain = rig.go("https://plain.net/");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], (DocumentScript{"velko-hide:plain.net", "", true}));
}

TEST(ElementHiding, TheBlockerSwitchAndANewEngineReplaceEveryScript) {
  Rig rig;
  (void)rig.go("https://example.com/");
  (void)rig.go("https://other.org/");
  rig.blocker->set_enabled(false);
  auto off = rig.go("https://example.com/");
  EXPECT_EQ(off.size(), 3u);
  for (const char* name : {"velko-hide", "velko-hide:example.com", "velko-hide:other.org"}) {
    const DocumentScript* s = named(off, name);
    ASSERT_TRUE(s) << name;
    EXPECT_TRUE(s->source.empty()) << name;
  }
  EXPECT_TRUE(rig.go("https://other.org/").empty());

  rig.blocker->set_enabled(true);
  auto on = rig.go("https://example.com/");
  ASSERT_EQ(on.size(), 2u);
  EXPECT_FALSE(named(on, "velko-hide")->source.empty());
  EXPECT_FALSE(named(on, "velko-hide:example.com")->source.empty());

  // The list keeper swaps in an engine without example.com's rules.
  const std::vector<std::string_view> fewer = {"##.generic-ad", "##.newer-ad"};
  rig.blocker->replace_cosmetic(blocker::CosmeticEngine::build(fewer));
  auto swapped = rig.go("https://example.com/");
  ASSERT_EQ(swapped.size(), 2u);
  EXPECT_TRUE(named(swapped, "velko-hide:example.com")->source.empty());
  EXPECT_TRUE(has(named(swapped, "velko-hide")->source, ".newer-ad{"));
}

TEST(ElementHiding, WithoutAnEngineOfTheListsNothingIsAdded) {
  Rig rig;
  rig.blocker->replace_cosmetic(nullptr);
  EXPECT_TRUE(rig.go("https://example.com/").empty());
}

TEST(ElementHiding, TheLeastRecentlyNavigatedHostGivesWayPastTheCap) {
  Rig rig(2);
  (void)rig.go("https://example.com/");
  (void)rig.go("https://other.org/");
  (void)rig.go("https://example.com/again");  // used again: other.org is now the oldest
  auto third = rig.go("https://nogeneric.com/");
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0], (DocumentScript{"velko-hide:other.org", "", true}));
  EXPECT_EQ(third[1].name, "velko-hide:nogeneric.com");
  EXPECT_EQ(rig.hiding->host_scripts(),
            (std::vector<std::string>{"velko-hide:example.com", "velko-hide:nogeneric.com"}));
}

TEST(ElementHiding, OnlyPlainHostNamesGoIntoAHeader) {
  for (const char* ok : {"example.com", "a-b_c.example", "127.0.0.1", "xn--bcher-kva.de"}) EXPECT_TRUE(plain_host(ok));
  for (const char* bad : {"", "Example.com", "a b", "a/b", "a*b", "[::1]", "a\nb", "ex%41mple.com"})
    EXPECT_FALSE(plain_host(bad)) << bad;
}

TEST(ElementHiding, GenericSelectorsAreKeyedByTheClassOrIdEveryMatchCarries) {
  struct Case {
    std::string_view selector;
    std::string_view token;
  };
  const Case cases[] = {
      {".ad-box", ".ad-box"},
      {"#banner_1", "#banner_1"},
      {".ad > img", ".ad"},
      {".ad.wide", ".ad"},
      {"#top:not(.x)", "#top"},
      {".ad[data-x]", ".ad"},
      {".ad ~ p", ".ad"},
      {"div.ad", ""},         // starts with a type
      {"[id^=\"ad-\"]", ""},  // an attribute test names no token
      {".a, .b", ""},         // a list: the second part need not carry ".a"
      {".ad\\:x", ""},        // an escape: kept whole, applied at once
      {".", ""},
      {"#", ""},
      {"a", ""},
      {".ad\xc3\xa9", ""},  // a name beyond ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(leading_token(c.selector), c.token) << c.selector;

  const GenericHiding split = split_generic_css(
      ".ad{display:none!important}\n"
      "div.x{display:none!important}\n"
      ".ad > img{display:none!important}\n"
      "#top{display:none!important}\n");
  EXPECT_EQ(split.eager_css, "div.x{display:none!important}\n");
  EXPECT_EQ(split.keyed_json, R"({"#top":"#top{display:none!important}\n",)"
                              R"(".ad":".ad{display:none!important}\n.ad > img{display:none!important}\n"})");
}

}  // namespace
}  // namespace velko
