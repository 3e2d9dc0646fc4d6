// The compiled cache: an engine read back from its byte form decides every request as the
// engine it was saved from, and a damaged, cut or foreign file is refused, never half-read.
#include "blocker/compiled_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "blocker/blocker.h"
#include "blocker/filter_engine.h"

namespace velko::blocker {
namespace {

// Turns rule text into an engine, writes it out with compile_engine_file, reads it back with
// load_engine_file and puts the same requests to both engines. One test does this on the
// checked-in sample plus handwritten rules, another on full lists that may be absent from the
// machine. The last test spoils one valid byte string in several ways and checks which refusal
// comes back. The small readers share no state; they hand strings to the test, which keeps them
// alive while build_from makes its views.
std::vector<std::string> split_lines(std::string_view v) {
  std::vector<std::string> out;
  while (!v.empty()) {
    size_t lf = v.find('\n');
    // With no line feed left, substr(0, npos) takes the rest. "a\n\nb" gives "a", "" and "b",
    // while a final line feed adds no empty entry.
    out.emplace_back(v.substr(0, lf));
    // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (lf == std::string_view::npos) break;
    v.remove_prefix(lf + 1);
  }
  return out;
}

struct Request {
  std::string url, source, type;
};

std::vector<Request> read_requests(const std::string& path, size_t limit) {
  std::vector<Request> out;
  auto text = fs::read_file(path);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return a vector.
  EXPECT_TRUE(text.ok()) << path;
  if (!text) return out;
  for (const std::string& line : split_lines(*text)) {
    if (line.empty()) continue;
    auto v = json::parse(line);
    EXPECT_TRUE(v.ok()) << line;
    if (!v) continue;
    // The results of find are used directly, so a line needs all three keys to be present.
    out.push_back({v->find("url")->text, v->find("source_url")->text, v->find("type")->text});
    // The size is compared after the push and is then at least 1, so a limit of 0 never stops the
    // loop and means no limit.
    if (out.size() == limit) break;
  }
  return out;
}

std::unique_ptr<const FilterEngine> build_from(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return FilterEngine::build(views);
}

// Same decision, same exception and important flags, same redirect and the same matching
// rules for every request.
void expect_same_decisions(const FilterEngine& a, const FilterEngine& b, const std::vector<Request>& requests,
                           size_t* blocked_out = nullptr) {
  size_t blocked = 0;
  for (const Request& r : requests) {
    MatchResult x = a.match(r.url, r.source, r.type);
    MatchResult y = b.match(r.url, r.source, r.type);
    ASSERT_EQ(x.blocked, y.blocked) << r.type << " " << r.url << " from " << r.source;
    ASSERT_EQ(x.exception, y.exception) << r.url;
    ASSERT_EQ(x.important, y.important) << r.url;
    ASSERT_EQ(x.redirect, y.redirect) << r.url;
    // Two engines could reach the same verdict through different rules; comparing the matching
    // line numbers catches that.
    ASSERT_EQ(a.matching_lines(r.url, r.source, r.type), b.matching_lines(r.url, r.source, r.type)) << r.url;
    blocked += x.blocked;
  }
  // Reached only when all requests agreed. A failed ASSERT above leaves this helper but not the
  // calling test, so the caller's count stays 0 and its lower bound fails as well.
  if (blocked_out) *blocked_out = blocked;
}

TEST(CompiledEngine, RoundTripsToTheSameDecisionsOnTheCorpusSample) {
  const std::string dir = VELKO_TESTDATA_DIR "/blocker/";
  auto rules = split_lines(fs::read_file(dir + "sample-rules.txt").value());
  // The sample's rules, plus rules of the kinds the sample lacks: redirects, important,
  // entity domains, exceptions, match-case regular expressions.
  for (const char* extra : {"||redirect.example^$script,redirect=noopjs", "||imp.example^$important",
                            "@@||imp.example^", "/banner/*$domain=shop.*|~shop.co.uk", "@@||xhamster.com^$image",
                            "/AdServe[0-9]+/$match-case", "||to.example^$to=cdn.example|~ok.cdn.example"})
    rules.emplace_back(extra);
  auto requests = read_requests(dir + "sample-requests.jsonl", 0);
  requests.push_back({"https://redirect.example/a.js", "https://site.example/", "script"});
  requests.push_back({"https://imp.example/x.png", "https://site.example/", "image"});
  // On this pair the entity rule shop.* covers both pages, but ~shop.co.uk takes the second one
  // out again.
  requests.push_back({"https://img.example/banner/1.png", "https://shop.de/", "image"});
  requests.push_back({"https://img.example/banner/1.png", "https://shop.co.uk/", "image"});
  // The match-case expression fits AdServe12 and not adserve12, so the pair shows whether case
  // handling survives the round trip.
  requests.push_back({"https://a.example/AdServe12/", "https://site.example/", "script"});
  requests.push_back({"https://a.example/adserve12/", "https://site.example/", "script"});

  auto engine = build_from(rules);
  const std::string file = compile_engine_file(*engine, 0x1234);
  auto loaded = load_engine_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(loaded->source_key, 0x1234u);
  EXPECT_EQ(loaded->network->stats().network_rules, engine->stats().network_rules);
  EXPECT_EQ(loaded->network->stats().regex_rules, engine->stats().regex_rules);
  size_t blocked = 0;
  expect_same_decisions(*engine, *loaded->network, requests, &blocked);
  // Engines that block nothing, or everything, would agree too; the two bounds rule out such an
  // empty success.
  EXPECT_GT(blocked, 50u);
  EXPECT_LT(blocked, requests.size());
  EXPECT_TRUE(loaded->network->match("https://redirect.example/a.js", "https://site.example/", "script").blocked);
  EXPECT_EQ(loaded->network->match("https://redirect.example/a.js", "https://site.example/", "script").redirect,
            "noopjs");
  // The same engine saves to the same bytes: nothing in the form depends on where it was
  // loaded in memory.
  EXPECT_EQ(compile_engine_file(*loaded->network, 0x1234), file);
}

// The real lists on the first requests of the development corpus, when the benchmark
// folder is next to the repository (VELKO_FILTER_BENCH_DIR names another place).
TEST(CompiledEngine, RoundTripsEasyListAndEasyPrivacy) {
  const char* env = std::getenv("VELKO_FILTER_BENCH_DIR");
  const std::filesystem::path dir = env ? env : VELKO_SOURCE_DIR "/../shared/bench/filters";
  // GTEST_SKIP returns from the test, so a machine without the lists reports a skip and not a
  // failure.
  if (!std::filesystem::exists(dir / "lists" / "easylist.txt")) GTEST_SKIP() << "no lists in " << dir;
  std::vector<std::string> lines;
  for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
    auto more = rule_lines(fs::read_file(dir / "lists" / name).value());
    lines.insert(lines.end(), more.begin(), more.end());
  }
  auto engine = build_from(lines);
  auto loaded = load_engine_file(compile_engine_file(*engine, 7));
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  auto requests = read_requests((dir / "corpus-dev.jsonl").string(), 3000);
  // The limit allows at most 3000 requests, so a smaller number means a short or partly unreadable
  // corpus.
  ASSERT_EQ(requests.size(), 3000u);
  size_t blocked = 0;
  expect_same_decisions(*engine, *loaded->network, requests, &blocked);
  EXPECT_GT(blocked, 500u);
}

TEST(CompiledEngine, DamagedCutAndForeignFilesAreRefused) {
  auto engine = build_from(rule_lines(embedded_list()));
  const std::string good = compile_engine_file(*engine, 99);
  // The untouched bytes must load first, or the refusals below would prove nothing. The size check
  // keeps offsets 20 and 40 well before the middle of the file.
  ASSERT_TRUE(load_engine_file(good).ok());
  ASSERT_GT(good.size(), 1000u);

  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // part of the error text
  };
  auto flipped = [&](size_t at) {
    std::string b = good;
    // XOR with 0x20 flips one bit, so the byte is certain to differ while the length stays the
    // same.
    b[at] = static_cast<char>(b[at] ^ 0x20);
    return b;
  };
  std::string old_version = good;
  old_version[8] = static_cast<char>(old_version[8] + 1);  // the version follows the 8-byte magic
  // The expected text pins which check refuses the file: with the length intact, a flip at 0 must
  // be reported as a foreign file, and one at 40 as a checksum mismatch.
  std::vector<Case> cases = {
      {"empty", "", "rövid"},
      {"header only, cut", good.substr(0, 20), "rövid"},
      {"body cut short", good.substr(0, good.size() - 1), "hossza"},
      {"body cut in half", good.substr(0, good.size() / 2), "hossza"},
      {"one byte more", good + "x", "hossza"},
      {"magic damaged", flipped(0), "nem VELKO"},
      {"other format version", old_version, "formátumváltozat"},
      {"first body byte flipped", flipped(40), "ellenőrzőösszeg"},
      {"middle byte flipped", flipped(good.size() / 2), "ellenőrzőösszeg"},
      {"last byte flipped", flipped(good.size() - 1), "ellenőrzőösszeg"},
      {"a list text instead", std::string(embedded_list()), "nem VELKO"},
  };
  for (const Case& c : cases) {
    auto r = load_engine_file(c.bytes);
    // ASSERT, because the next line reads the error, which exists only when loading failed.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().display().find(c.reason), std::string::npos) << c.what << ": " << r.error().display();
  }
}

}  // namespace
}  // namespace velko::blocker
