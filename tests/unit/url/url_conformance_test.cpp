// Runs every case of the web-platform-tests URL data set against our parser. The data
// set is the oracle: parse success or failure and every serialised component must match.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/fs.h"
#include "base/json.h"
#include "url/url.h"

namespace velko::url {
namespace {

// Cases our parser does not pass yet, keyed by "input" + " @ " + base, with the reason.
const std::map<std::string, std::string>& known_failures() {
#ifdef _WIN32
  // The Windows build maps domains with the system's IdnToAscii, which accepts the labels
  // libidn2 rejects but maps the deviation characters the transitional way (IDNA2003).
  static const std::map<std::string, std::string> kKnown = {
      {"https://fa\xC3\x9F.ExAmPlE/ @ null", "IdnToAscii maps U+00DF to \"ss\" (transitional processing)"},
  };
#else
  static const std::map<std::string, std::string> kKnown = {
      // libidn2 validates labels by IDNA2008, which disallows symbols that the web's
      // UTS 46 processing accepts (U+2603 SNOWMAN here).
      {"ftp://%e2%98%83 @ null", "libidn2: U+2603 is DISALLOWED under IDNA2008"},
      {"https://%e2%98%83 @ null", "libidn2: U+2603 is DISALLOWED under IDNA2008"},
      // The punycode label decodes to enclosed CJK compatibility characters; current
      // UTS 46 keeps such an ACE label as is, libidn2 rejects it.
      {"http://a.b.c.xn--pokxncvks @ null", "libidn2 rejects the decoded label (IDN2_INVALID_NONTRANSITIONAL)"},
      {"http://10.0.0.xn--pokxncvks @ null", "libidn2 rejects the decoded label (IDN2_INVALID_NONTRANSITIONAL)"},
      {"http://a.b.c.XN--pokxncvks @ null", "libidn2 rejects the decoded label (IDN2_INVALID_NONTRANSITIONAL)"},
      {"http://a.b.c.Xn--pokxncvks @ null", "libidn2 rejects the decoded label (IDN2_INVALID_NONTRANSITIONAL)"},
      {"http://10.0.0.XN--pokxncvks @ null", "libidn2 rejects the decoded label (IDN2_INVALID_NONTRANSITIONAL)"},
      {"http://10.0.0.xN--pokxncvks @ null", "libidn2 rejects the decoded label (IDN2_INVALID_NONTRANSITIONAL)"},
      // An ACE prefix with an empty punycode part: current UTS 46 keeps the label,
      // libidn2 reports bad punycode input.
      {"file://xn--/p @ null", "libidn2: IDN2_PUNYCODE_BAD_INPUT for the bare xn-- label"},
      {"https://xn--/ @ null", "libidn2: IDN2_PUNYCODE_BAD_INPUT for the bare xn-- label"},
  };
#endif
  return kKnown;
}

struct Outcome {
  int cases = 0;
  int passed = 0;
  std::vector<std::string> unexpected;
};

std::string field(const json::Value& c, std::string_view name) {
  const json::Value* v = c.find(name);
  return v && v->is_string() ? v->text : std::string();
}

TEST(UrlConformance, EveryWptCase) {
  auto text = fs::read_file(std::string(VELKO_TESTDATA_DIR) + "/url/urltestdata.json");
  ASSERT_TRUE(text.ok()) << text.error().display();
  auto doc = json::parse(*text);
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  ASSERT_TRUE(doc->is_array());

  Outcome out;
  int known_seen = 0;
  for (const json::Value& c : doc->items) {
    if (!c.is_object()) continue;  // comments
    ++out.cases;
    const std::string input = field(c, "input");
    const json::Value* base_v = c.find("base");
    const bool has_base = base_v && base_v->is_string();
    const std::string key = input + " @ " + (has_base ? base_v->text : std::string("null"));
    const json::Value* failure = c.find("failure");
    const bool must_fail = failure && failure->is_bool() && failure->boolean;

    std::string problem;
    std::optional<Url> base;
    bool base_ok = true;
    if (has_base) {
      base = parse(base_v->text);
      base_ok = base.has_value();
    }
    std::optional<Url> got = base_ok ? parse(input, has_base ? &*base : nullptr) : std::nullopt;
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
    auto known = known_failures().find(key);
    if (known != known_failures().end()) ++known_seen;
    if (problem.empty()) {
      ++out.passed;
      if (known != known_failures().end()) out.unexpected.push_back("now passes, drop from the list: " + key);
    } else if (known == known_failures().end()) {
      out.unexpected.push_back(key + " -> " + problem);
    }
  }
  std::printf("URL conformance: %d of %d cases pass, %zu listed as known failures\n", out.passed, out.cases,
              known_failures().size());
  EXPECT_EQ(known_seen, static_cast<int>(known_failures().size())) << "a listed case is missing from the data";
  for (const auto& u : out.unexpected) ADD_FAILURE() << u;
  EXPECT_GT(out.cases, 800);
}

}  // namespace
}  // namespace velko::url
