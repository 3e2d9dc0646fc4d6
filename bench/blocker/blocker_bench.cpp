// The check path of the blocker: the embedded list, and EasyList-style rule sets from the
// test sample, over requests of the test corpus sample.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "blocker/blocker.h"
#include "blocker/filter_engine.h"

namespace {

using namespace velko::blocker;

struct Sample {
  std::vector<std::string> urls, sources, types;
};

const Sample& sample() {
  static Sample s = [] {
    Sample out;
    auto text = velko::fs::read_file(VELKO_TESTDATA_DIR "/blocker/sample-requests.jsonl");
    if (!text) return out;
    std::string_view v = text.value();
    while (!v.empty()) {
      size_t lf = v.find('\n');
      auto j = velko::json::parse(v.substr(0, lf));
      v = lf == std::string_view::npos ? std::string_view() : v.substr(lf + 1);
      if (!j) continue;
      out.urls.push_back(j->find("url")->text);
      out.sources.push_back(j->find("source_url")->text);
      out.types.push_back(j->find("type")->text);
    }
    return out;
  }();
  return s;
}

std::unique_ptr<const FilterEngine> sample_engine() {
  auto text = velko::fs::read_file(VELKO_TESTDATA_DIR "/blocker/sample-rules.txt");
  std::vector<std::string_view> lines;
  std::string_view v = text ? std::string_view(text.value()) : std::string_view();
  static std::string keep;
  keep = std::string(v);
  v = keep;
  while (!v.empty()) {
    size_t lf = v.find('\n');
    lines.push_back(v.substr(0, lf));
    v = lf == std::string_view::npos ? std::string_view() : v.substr(lf + 1);
  }
  return FilterEngine::build(lines);
}

void BM_EmbeddedCheck(benchmark::State& state) {
  auto blocker = load_embedded();
  const Sample& s = sample();
  if (s.urls.empty()) {
    state.SkipWithError("no sample requests");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    auto r = blocker->check(s.urls[i], s.sources[i], RequestType::Script);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % s.urls.size();
  }
}
BENCHMARK(BM_EmbeddedCheck);

void BM_SampleRulesMatch(benchmark::State& state) {
  auto engine = sample_engine();
  const Sample& s = sample();
  if (s.urls.empty()) {
    state.SkipWithError("no sample requests");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    auto r = engine->match(s.urls[i], s.sources[i], s.types[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % s.urls.size();
  }
}
BENCHMARK(BM_SampleRulesMatch);

void BM_DisabledCheck(benchmark::State& state) {
  auto blocker = load_embedded();
  blocker->set_enabled(false);
  for (auto _ : state) {
    auto r = blocker->check("https://doubleclick.net/ad.js", "https://example.com/", RequestType::Script);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DisabledCheck);

}  // namespace

BENCHMARK_MAIN();
