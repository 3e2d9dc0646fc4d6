// Element hiding: which selectors a site gets, what the shared sheet holds, the document
// exceptions, the rules left out, and the compiled form.
#include "blocker/cosmetic.h"

#include <gtest/gtest.h>

#include "blocker/blocker.h"
#include "blocker/compiled_engine.h"

namespace velko::blocker {
namespace {

using Sels = std::vector<std::string_view>;

const std::vector<std::string> kRules = {
    "##.generic-ad",
    "###top-banner",
    "example.com##.site-ad",
    "example.com#@#.generic-ad",  // a generic rule some site excepts
    "~quiet.example.com##.not-here",
    "google.*##.ent-ad",
    "sub.example.com#@#.site-ad",
    "shop.com,~m.shop.com##.shop-ad",
    "##.cancelled",
    "shop.com##.cancelled",
    "#@#.cancelled",  // cancelled everywhere
    "bücher.de##.idn-ad",
    "##div:has(> .ad)",                             // unsupported
    "example.com##+js(abort-on-property-read, x)",  // scriptlet
    "example.com#?#.x:-abp-contains(Ad)",           // procedural
    "example.com#$#body { color: red }",            // style injection
    "example.com##.a:upward(2)",                    // procedural
    "##.a{color:red}",                              // unsafe: breaks out of its rule
    "example.com##",                                // empty
    "@@||nogeneric.com^$generichide",
    "@@||noelem.com^$elemhide",
    "||ads.example^$script",  // a network rule: not element hiding
    "! comment ##.not-a-rule",
};

std::unique_ptr<const CosmeticEngine> engine(CosmeticStats* stats = nullptr) {
  std::vector<std::string_view> v(kRules.begin(), kRules.end());
  return CosmeticEngine::build(v, stats);
}

void expect_answers(const CosmeticEngine& e) {
  struct Case {
    const char* host;
    Sels with_generic;
    Sels own;
  };
  const Case cases[] = {
      {"example.com", {".not-here", ".site-ad"}, {".site-ad"}},
      {"www.example.com", {".not-here", ".site-ad"}, {".site-ad"}},
      {"sub.example.com", {".not-here"}, {}},             // the site's exception
      {"quiet.example.com", {".site-ad"}, {".site-ad"}},  // excluded from the generic rule
      {"other.org", {".generic-ad", ".not-here"}, {}},
      {"notexample.com", {".generic-ad", ".not-here"}, {}},  // a name that ends the same is not a subdomain
      {"www.google.co.uk", {".ent-ad", ".generic-ad", ".not-here"}, {".ent-ad"}},
      {"google.de", {".ent-ad", ".generic-ad", ".not-here"}, {".ent-ad"}},
      {"google.example.com", {".not-here", ".site-ad"}, {".site-ad"}},  // "google" is no name before a suffix here
      {"shop.com", {".generic-ad", ".not-here", ".shop-ad"}, {".shop-ad"}},
      {"m.shop.com", {".generic-ad", ".not-here"}, {}},
      {"xn--bcher-kva.de", {".generic-ad", ".idn-ad", ".not-here"}, {".idn-ad"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(e.site_selectors(c.host), c.with_generic) << c.host;
    EXPECT_EQ(e.site_selectors(c.host, false), c.own) << c.host;
  }
  // The generic rules some site excepts or excludes, and the hosts they do not hold on.
  EXPECT_EQ(e.scoped_generic(), (Sels{".generic-ad", ".not-here"}));
  using Offs = std::vector<uint32_t>;
  const std::pair<const char*, Offs> scoped_off[] = {
      {"other.org", {}}, {"www.example.com", {0}}, {"quiet.example.com", {0, 1}}, {"deep.quiet.example.com", {0, 1}}};
  for (const auto& [host, off] : scoped_off) EXPECT_EQ(e.host_hiding(host).scoped_off, off) << host;
  EXPECT_EQ(e.host_hiding("quiet.example.com").selectors, (Sels{".site-ad"}));
  EXPECT_TRUE(e.document_exceptions("https://www.nogeneric.com/").generichide);
  EXPECT_FALSE(e.document_exceptions("https://www.nogeneric.com/").elemhide);
  EXPECT_TRUE(e.document_exceptions("https://noelem.com/").elemhide);
  EXPECT_FALSE(e.document_exceptions("https://other.org/").generichide);
  // The shared sheet: generic rules that no site excepts or excludes.
  EXPECT_NE(e.generic_css().find("#top-banner{display:none!important}"), std::string::npos);
  EXPECT_EQ(e.generic_css().find(".generic-ad"), std::string::npos);
  EXPECT_EQ(e.generic_css().find(".cancelled"), std::string::npos);
  EXPECT_EQ(e.generic_css().find("has("), std::string::npos);

  SiteCosmetics plain = e.for_document("https://www.example.com/a?b");
  EXPECT_TRUE(plain.generic);
  EXPECT_EQ(plain.selectors, (Sels{".not-here", ".site-ad"}));
  SiteCosmetics nogeneric = e.for_document("https://www.nogeneric.com/");
  EXPECT_FALSE(nogeneric.generic);
  EXPECT_TRUE(nogeneric.selectors.empty());
  SiteCosmetics noelem = e.for_document("https://noelem.com/x");
  EXPECT_FALSE(noelem.generic);
  EXPECT_TRUE(noelem.selectors.empty());
  EXPECT_FALSE(e.for_document("about:blank").generic);
}

TEST(Cosmetic, SitesGetTheirSelectorsAndExceptionsHold) {
  CosmeticStats st;
  auto e = engine(&st);
  expect_answers(*e);
  EXPECT_EQ(st.unsupported, 5u);
  EXPECT_EQ(st.invalid, 2u);
  EXPECT_EQ(st.document_exceptions, 2u);
  EXPECT_EQ(st.exceptions, 3u);
}

TEST(Cosmetic, CompiledFormGivesTheSameAnswers) {
  std::vector<std::string_view> v(kRules.begin(), kRules.end());
  auto network = FilterEngine::build(v);
  auto cosmetic = CosmeticEngine::build(v);
  auto loaded = load_engine_file(compile_engine_file(*network, cosmetic.get(), 5));
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  ASSERT_TRUE(loaded->cosmetic);
  expect_answers(*loaded->cosmetic);
  EXPECT_EQ(loaded->cosmetic->generic_css(), cosmetic->generic_css());
  EXPECT_FALSE(load_engine_file(compile_engine_file(*network, 5))->cosmetic);
}

TEST(Cosmetic, HidingSheetHasOneRulePerSelector) {
  Sels s{".a", "#b > c"};
  EXPECT_EQ(hiding_css(s), ".a{display:none!important}\n#b > c{display:none!important}\n");
}

}  // namespace
}  // namespace velko::blocker
