// Agreement with two established engines on a sample of real page requests: for each
// request of tests/data/blocker/sample-requests.jsonl both of them gave the same decision
// ("blocked") with EasyList + EasyPrivacy. sample-rules.txt holds every rule of those
// lists that matches any of the sampled requests, which is all a decision depends on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "blocker/filter_engine.h"

namespace velko::blocker {
namespace {

std::vector<std::string> read_lines(const std::string& path) {
  auto text = velko::fs::read_file(path);
  EXPECT_TRUE(text.ok()) << path;
  std::vector<std::string> out;
  if (!text) return out;
  std::string_view v = text.value();
  while (!v.empty()) {
    size_t lf = v.find('\n');
    out.emplace_back(v.substr(0, lf));
    if (lf == std::string_view::npos) break;
    v.remove_prefix(lf + 1);
  }
  return out;
}

TEST(CorpusSample, AgreesWithPeerEngines) {
  const std::string dir = VELKO_TESTDATA_DIR "/blocker/";
  std::vector<std::string> rules = read_lines(dir + "sample-rules.txt");
  ASSERT_GT(rules.size(), 50u);
  std::vector<std::string_view> views(rules.begin(), rules.end());
  auto engine = FilterEngine::build(views);

  size_t n = 0, blocked = 0;
  for (const std::string& line : read_lines(dir + "sample-requests.jsonl")) {
    if (line.empty()) continue;
    auto v = velko::json::parse(line);
    ASSERT_TRUE(v.ok()) << line;
    const auto* expected = v->find("blocked");
    ASSERT_TRUE(expected && expected->is_bool());
    bool got = engine->match(v->find("url")->text, v->find("source_url")->text, v->find("type")->text).blocked;
    EXPECT_EQ(got, expected->boolean) << "corpus line " << v->find("line")->text << ": " << v->find("type")->text << " "
                                      << v->find("url")->text << " from " << v->find("source_url")->text;
    ++n;
    blocked += expected->boolean;
  }
  EXPECT_GT(n, 200u);
  EXPECT_GT(blocked, 50u);
  EXPECT_LT(blocked, n);
}

}  // namespace
}  // namespace velko::blocker
