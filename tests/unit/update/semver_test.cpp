/*
 * Checks the version parser, its canonical output and two orderings, first with conformance
 * vectors from a JSON file and then with hand-written cases. compare_precedence() ignores build
 * metadata, while compare(), the updater's order, uses it to break ties. Tests load the vectors
 * afresh and turn their texts into versions through a helper that records a parse failure and
 * carries on.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"

namespace velko::update {
namespace {

// The ASSERT macros return without a value and can't be used in a function that returns one. A
// missing or broken file is therefore recorded with EXPECT and an empty object is returned, which
// leaves the callers' own ASSERTs on the lists to stop the test.
json::Value load_vectors() {
  auto text = fs::read_file(std::string(VELKO_TESTDATA_DIR) + "/semver/semver_tests.json");
  EXPECT_TRUE(text.ok());
  auto doc = json::parse(text.ok() ? *text : "{}");
  EXPECT_TRUE(doc.ok());
  return doc.ok() ? *doc : json::Value::object();
}

// For texts that must parse. A failure is recorded and a default Version returned, so later
// comparisons in the same test still run but may fail as a result.
Version v(std::string_view text) {
  auto r = parse_version(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().display());
  return r.ok() ? *r : Version{};
}

TEST(SemVer, ConformanceVectorsParseOrFailAndWriteBackCanonically) {
  json::Value doc = load_vectors();
  const json::Value* valid = doc.find("valid");
  const json::Value* invalid = doc.find("invalid");
  ASSERT_TRUE(valid && invalid);
  // An empty list would let the loops below pass without checking anything.
  ASSERT_FALSE(valid->items.empty());
  ASSERT_FALSE(invalid->items.empty());
  for (const auto& item : valid->items) {
    auto r = parse_version(item.text);
    ASSERT_TRUE(r.ok()) << item.text << ": " << r.error().display();
    EXPECT_EQ(to_string(*r), item.text);  // every valid string is already canonical
  }
  for (const auto& item : invalid->items) {
    auto r = parse_version(item.text);
    EXPECT_FALSE(r.ok()) << "accepted: \"" << item.text << "\" as " << (r.ok() ? to_string(*r) : "");
  }
}

TEST(SemVer, ConformanceOrderingsHoldBothWaysUnderBothOrders) {
  json::Value doc = load_vectors();
  const json::Value* lists = doc.find("ordered_ascending");
  ASSERT_TRUE(lists);
  size_t pairs = 0;
  for (const auto& list : lists->items) {
    // A list of four versions gives six pairs, so an ordering that holds between neighbours but
    // not across the list is caught as well.
    for (size_t i = 0; i + 1 < list.items.size(); ++i) {
      // Every adjacent pair and every later element: the lists are strictly increasing.
      for (size_t j = i + 1; j < list.items.size(); ++j) {
        Version a = v(list.items[i].text), b = v(list.items[j].text);
        EXPECT_LT(compare_precedence(a, b), 0) << list.items[i].text << " < " << list.items[j].text;
        EXPECT_GT(compare_precedence(b, a), 0) << list.items[j].text << " > " << list.items[i].text;
        EXPECT_LT(compare(a, b), 0) << list.items[i].text << " < " << list.items[j].text;
        EXPECT_GT(compare(b, a), 0) << list.items[j].text << " > " << list.items[i].text;
        ++pairs;
      }
    }
  }
  // Guards against a vector file that has shrunk or lost its lists, with which the loops would
  // pass after few or no comparisons.
  EXPECT_GT(pairs, 40u);
}

// The vectors' equal pairs differ only in build metadata: equal in standard precedence, but the
// updater ranks a version with build metadata above the same one without, and two different
// build parts are never equal.
TEST(SemVer, EqualPrecedencePairsAreOrderedByBuildMetadata) {
  json::Value doc = load_vectors();
  const json::Value* pairs = doc.find("equal_precedence");
  ASSERT_TRUE(pairs);
  ASSERT_FALSE(pairs->items.empty());
  for (const auto& pair : pairs->items) {
    ASSERT_EQ(pair.items.size(), 2u);
    Version a = v(pair.items[0].text), b = v(pair.items[1].text);
    EXPECT_EQ(compare_precedence(a, b), 0) << pair.items[0].text << " = " << pair.items[1].text;
    // Asks for exact negation, not just opposite signs, so both directions must give results of
    // the same size.
    EXPECT_EQ(compare(a, b), -compare(b, a));
    EXPECT_NE(compare(a, b), 0) << pair.items[0].text << " vs " << pair.items[1].text;
    // True when exactly one side has build metadata. If both have it, the test requires only that
    // they differ.
    if (a.build.empty() != b.build.empty()) {
      const Version& with = a.build.empty() ? b : a;
      const Version& without = a.build.empty() ? a : b;
      EXPECT_GT(compare(with, without), 0) << to_string(with) << " > " << to_string(without);
    }
  }
}

TEST(SemVer, UpdaterOrderCases) {
  // The long numbers rule out fixed-width arithmetic: 99999999999999999999999 does not fit in 64
  // bits, and 90071992547409910 and 90071992547409909 become the same value as doubles.
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  } cases[] = {
      {"0.1.10", "0.1.3", 1},         // numbers, not text
      {"0.2.0-beta.1", "0.1.3", 1},   // a pre-release of a later version
      {"0.1.3-rc.1", "0.1.3", -1},    // a pre-release of the same version
      {"0.1.3+build.7", "0.1.3", 1},  // build metadata ranks above none
      {"0.1.3-rc.1+b", "0.1.3", -1},  // pre-release decides before build metadata
      {"0.1.3+build.10", "0.1.3+build.9", 1},
      {"0.1.3+build.9", "0.1.3+build.09", -1},  // same value, different text: not equal
      {"0.1.3+a", "0.1.3+1", 1},
      {"0.1.3+a.b", "0.1.3+a", 1},
      {"0.1.3+x", "0.1.3+x", 0},
      {"0.1.3", "0.1.3", 0},
      {"1.0.0", "0.99.99", 1},
      {"99999999999999999999999.0.0", "99999999999999999999998.9.9", 1},
      {"1.0.0-beta.90071992547409910", "1.0.0-beta.90071992547409909", 1},
      {"1.0.0-alpha.10", "1.0.0-alpha.9", 1},
      {"1.0.0-alpha.a", "1.0.0-alpha.99", 1},
  };
  for (const auto& c : cases) {
    int r = compare(v(c.a), v(c.b));
    // Reduces the result to -1, 0 or 1, since only its sign matters here.
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
    int back = compare(v(c.b), v(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, PartsAndErrors) {
  // A hyphen inside an identifier does not split it, and build identifiers keep leading zeros that
  // a numeric pre-release identifier may not have.
  Version x = v("1.20.300-rc.1.x-y+build.007.z");
  EXPECT_EQ(x.major, "1");
  EXPECT_EQ(x.minor, "20");
  EXPECT_EQ(x.patch, "300");
  EXPECT_EQ(x.pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(x.build, (std::vector<std::string>{"build", "007", "z"}));

  // Positions count from 1 and may lie one past the end: "1.2.3+" has six characters and the
  // missing identifier is reported at 7. In "1.2.3-01" the 7 is where the faulty identifier
  // starts.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "üres verziószöveg"},
      {"0.2", "hiányzik a '.' a minor rész után (4. karakter)"},
      {"release-0.2.0", "hiányzó vagy nem numerikus major rész (1. karakter)"},
      {"1.02.3", "vezető nulla a minor részben (3. karakter)"},
      {"1.2.3-01", "vezető nulla a numerikus pre-release azonosítóban (7. karakter)"},
      {"1.2.3-a..b", "üres pre-release azonosító (9. karakter)"},
      {"1.2.3+", "üres build azonosító (7. karakter)"},
      {"1.2.3+a+b", "érvénytelen karakter a build részben (8. karakter)"},
      {"1.2.3 ", "váratlan karakter a verzióban (6. karakter)"},
  };
  for (const auto& c : cases) {
    auto r = parse_version(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().display(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace velko::update
