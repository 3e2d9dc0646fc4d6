// Runs every case of the web-platform-tests URL data against our parser. The data is the
// oracle: parse success or failure and every serialised component must match. Cases we
// do not pass yet are listed below with their reason; a listed case that starts to pass
// fails the test too, so the lists stay exact.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/fs.h"
#include "base/json.h"
#include "url/url.h"

namespace velko::url {
namespace {

using KnownFailures = std::map<std::string, std::string>;

// urltestdata.json, keyed by input + " @ " + base.
const KnownFailures& known_url_failures() {
#if defined(_WIN32) || defined(VELKO_IDNA_ICU)
  static const KnownFailures kKnown = {};
#else
  // libidn2 validates labels by IDNA2008, which disallows symbols that the web's UTS 46
  // processing accepts.
  static const KnownFailures kKnown = {
      {"ftp://%e2%98%83 @ null", "libidn2: U+2603 SNOWMAN is DISALLOWED under IDNA2008"},
      {"https://%e2%98%83 @ null", "libidn2: U+2603 SNOWMAN is DISALLOWED under IDNA2008"},
  };
#endif
  return kKnown;
}

// toascii.json, keyed by input.
const KnownFailures& known_toascii_failures() {
  // Both libraries carry Unicode 15 tables; the data follows the Unicode 16 revision of
  // UTS 46, which changed these mappings and statuses.
#define VELKO_UNICODE16(input) \
  { input, "Unicode 16 UTS 46 change not in the library's tables" }
#if defined(_WIN32)
  // The system's IdnToAscii (as wine implements it) checks each label by IDNA2003: the DNS
  // hyphen and length rules, no bidi rule; the joiners U+200C and U+200D are dropped.
#define VELKO_JOINER(input) \
  { input, "IdnToAscii: U+200C/U+200D dropped (transitional)" }
  static const KnownFailures kKnown = {
    {"a\xe2\x80\xa0--", "IdnToAscii: hyphens in positions 3 and 4"},
    {"x01234567890123456789012345678901234567890123456789012345678901\xe2\x80\xa0", "IdnToAscii: label over 63 bytes"},
    {"x01234567890123456789012345678901234567890123456789012345678901x.\xc3\x9f", "IdnToAscii: label over 63 bytes"},
    {"xn--a.\xc3\x9f", "IdnToAscii accepts the invalid Punycode label xn--a"},
    VELKO_JOINER("\xe0\xb7\x81\xe0\xb7\x8a\xe2\x80\x8d\xe0\xb6\xbb\xe0\xb7\x93"),
    VELKO_JOINER("\xe0\xb7\x81\xe0\xb7\x8a\xe2\x80\x8d\xe0\xb6\xbb\xe0\xb7\x93.com"),
    VELKO_JOINER("\xd9\x86\xd8\xa7\xd9\x85\xd9\x87\xe2\x80\x8c\xd8\xa7\xdb\x8c"),
    VELKO_JOINER("\xd9\x86\xd8\xa7\xd9\x85\xd9\x87\xe2\x80\x8c\xd8\xa7\xdb\x8c.com"),
    {"\xd9\x8a"
     "a",
     "IdnToAscii: no bidi rule"},
    {"look\xd6\xbeout.net", "IdnToAscii: no bidi rule"},
#undef VELKO_JOINER
#elif defined(VELKO_IDNA_ICU)
  static const KnownFailures kKnown = {
#else
  static const KnownFailures kKnown = {
      // IDNA2008 hyphen rules, which the web does not apply.
      {"a\xe2\x80\xa0--", "libidn2: hyphens in positions 3 and 4"},
      {"-\xe2\x80\xa0", "libidn2: leading hyphen"},
      {"-x.\xc3\x9f", "libidn2: leading hyphen"},
      {"x-.\xc3\x9f", "libidn2: trailing hyphen"},
      {"ab--c.\xc3\x9f", "libidn2: hyphens in positions 3 and 4"},
      // DNS length limits, which the web does not apply.
      {"x01234567890123456789012345678901234567890123456789012345678901\xe2\x80\xa0", "libidn2: label over 63 bytes"},
      {"x01234567890123456789012345678901234567890123456789012345678901x.\xc3\x9f", "libidn2: label over 63 bytes"},
      {"01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789."
       "01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789."
       "0123456789012345678901234567890123456789012345678.\xc3\x9f",
       "libidn2: name over 253 bytes"},
      // Symbols DISALLOWED under IDNA2008 but valid under UTS 46.
      {"www.lookout\xe2\x80\xa7net", "libidn2: U+2027 is DISALLOWED under IDNA2008"},
      {"\xe2\x99\xa5.net", "libidn2: U+2665 is DISALLOWED under IDNA2008"},
#endif
    VELKO_UNICODE16("look\xe1\xa0\x8eout.net"),  // U+180E
    VELKO_UNICODE16("look\xe2\x81\xabout.net"),  // U+206B
    VELKO_UNICODE16("\xd3\x80.com"),             // U+04C0
    VELKO_UNICODE16("\xf0\xaf\xa1\xa8.com"),     // U+2F868
    VELKO_UNICODE16("\xe2\x86\x83.com"),         // U+2183
    VELKO_UNICODE16("\xe1\xba\x9e.com"),         // U+1E9E
    VELKO_UNICODE16("\xe1\xba\x9e.foo.com"),     // U+1E9E
  };
#undef VELKO_UNICODE16
  return kKnown;
}

json::Value load(const char* name) {
  auto text = fs::read_file(std::string(VELKO_TESTDATA_DIR) + "/url/" + name);
  EXPECT_TRUE(text.ok()) << name;
  if (!text.ok()) return json::Value::array();
  auto doc = json::parse(*text);
  EXPECT_TRUE(doc.ok()) << name << ": " << (doc.ok() ? "" : doc.error().display());
  return doc.ok() ? std::move(*doc) : json::Value::array();
}

std::string field(const json::Value& c, std::string_view name) {
  const json::Value* v = c.find(name);
  return v && v->is_string() ? v->text : std::string();
}

// Tallies one case against the known list; every surprise becomes a failure message.
struct Tally {
  explicit Tally(const KnownFailures& k) : known(k) {}
  const KnownFailures& known;
  int cases = 0, passed = 0, known_seen = 0;
  std::vector<std::string> surprises;

  void add(const std::string& key, const std::string& problem) {
    ++cases;
    auto it = known.find(key);
    if (it != known.end()) ++known_seen;
    if (problem.empty()) {
      ++passed;
      if (it != known.end()) surprises.push_back("now passes, drop it from the list: " + key);
    } else if (it == known.end()) {
      surprises.push_back(key + " -> " + problem);
    }
  }
  void report(const char* what) {
    std::printf("%s: %d of %d cases pass, %zu listed as known failures\n", what, passed, cases, known.size());
    EXPECT_EQ(known_seen, static_cast<int>(known.size())) << "a listed case is missing from the data";
    for (const auto& s : surprises) ADD_FAILURE() << s;
  }
};

TEST(UrlConformance, EveryUrlTestDataCase) {
  const json::Value doc = load("urltestdata.json");
  Tally tally(known_url_failures());
  for (const json::Value& c : doc.items) {
    if (!c.is_object()) continue;  // comments
    const std::string input = field(c, "input");
    const json::Value* base_v = c.find("base");
    const bool has_base = base_v && base_v->is_string();
    const json::Value* failure = c.find("failure");
    const bool must_fail = failure && failure->is_bool() && failure->boolean;

    std::optional<Url> base = has_base ? parse(base_v->text) : std::nullopt;
    std::optional<Url> got = (!has_base || base) ? parse(input, has_base ? &*base : nullptr) : std::nullopt;
    std::string problem;
    if (must_fail) {
      if (got) problem = "parsed as " + got->href() + " but must fail";
    } else if (!got) {
      problem = "failed but must parse to " + field(c, "href");
    } else {
      const std::pair<const char*, std::string_view> parts[] = {
          {"href", got->href()},         {"protocol", got->protocol()}, {"username", got->username()},
          {"password", got->password()}, {"host", got->host()},         {"hostname", got->hostname()},
          {"port", got->port()},         {"pathname", got->pathname()}, {"search", got->search()},
          {"hash", got->hash()},
      };
      for (const auto& [name, value] : parts) {
        if (c.find(name) && field(c, name) != value) {
          problem += std::string(name) + "=" + std::string(value) + " expected " + field(c, name) + "; ";
        }
      }
    }
    tally.add(input + " @ " + (has_base ? base_v->text : std::string("null")), problem);
  }
  tally.report("urltestdata.json");
  EXPECT_EQ(tally.cases, 891);
}

// Host to ASCII as the URL parser does it: the host of "https://" + input + "/x".
TEST(UrlConformance, EveryToAsciiCase) {
  const json::Value doc = load("toascii.json");
  Tally tally(known_toascii_failures());
  for (const json::Value& c : doc.items) {
    if (!c.is_object()) continue;
    const std::string input = field(c, "input");
    const json::Value* output = c.find("output");
    auto got = parse("https://" + input + "/x");
    std::string problem;
    if (output == nullptr || output->is_null()) {
      if (got) problem = "mapped to " + std::string(got->hostname()) + " but must fail";
    } else if (!got) {
      problem = "failed but must map to " + output->text;
    } else if (got->hostname() != output->text || got->pathname() != "/x") {
      problem = "host " + std::string(got->hostname()) + " expected " + output->text;
    }
    tally.add(input, problem);
  }
  tally.report("toascii.json");
  EXPECT_EQ(tally.cases, 87);
}

}  // namespace
}  // namespace velko::url
