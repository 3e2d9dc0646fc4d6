// The check path of the blocker: the embedded list, and EasyList-style rule sets from the
// test sample, over requests of the test corpus sample.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "blocker/blocker.h"
#include "blocker/compiled_engine.h"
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

// EasyList + EasyPrivacy from the filter benchmark folder next to the repository
// (VELKO_FILTER_BENCH_DIR names another), as the compiled cache file holds them.
const std::string& easy_lists_compiled() {
  static const std::string file = [] {
    const char* env = std::getenv("VELKO_FILTER_BENCH_DIR");
    std::string dir = env ? env : VELKO_SOURCE_DIR "/../shared/bench/filters";
    std::vector<std::string> lines;
    for (const char* name : {"/lists/easylist.txt", "/lists/easyprivacy.txt"}) {
      auto text = velko::fs::read_file(dir + name);
      if (!text) return std::string();
      auto more = rule_lines(*text);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    std::vector<std::string_view> views(lines.begin(), lines.end());
    return compile_engine_file(*FilterEngine::build(views), CosmeticEngine::build(views).get(), 1);
  }();
  return file;
}

// Start-up's cost of the subscribed lists: the compiled file, already read, to the engine.
void BM_LoadCompiledEasyLists(benchmark::State& state) {
  const std::string& file = easy_lists_compiled();
  if (file.empty()) {
    state.SkipWithError("no lists (VELKO_FILTER_BENCH_DIR)");
    return;
  }
  for (auto _ : state) {
    auto loaded = load_engine_file(file);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["file_kb"] = static_cast<double>(file.size()) / 1024.0;
}
BENCHMARK(BM_LoadCompiledEasyLists)->Unit(benchmark::kMillisecond);

// Matching on the loaded engine, against BM_EasyListsMatchBuilt on the freshly built one.
template <bool Compiled>
void BM_EasyListsMatch(benchmark::State& state) {
  const std::string& file = easy_lists_compiled();
  const Sample& s = sample();
  if (file.empty() || s.urls.empty()) {
    state.SkipWithError("no lists (VELKO_FILTER_BENCH_DIR)");
    return;
  }
  std::shared_ptr<const FilterEngine> engine = load_engine_file(file)->network;
  if (!Compiled) {
    const char* env = std::getenv("VELKO_FILTER_BENCH_DIR");
    std::string dir = env ? env : VELKO_SOURCE_DIR "/../shared/bench/filters";
    std::vector<std::string> lines;
    for (const char* name : {"/lists/easylist.txt", "/lists/easyprivacy.txt"}) {
      auto more = rule_lines(*velko::fs::read_file(dir + name));
      lines.insert(lines.end(), more.begin(), more.end());
    }
    std::vector<std::string_view> views(lines.begin(), lines.end());
    engine = FilterEngine::build(views);
  }
  size_t i = 0;
  for (auto _ : state) {
    auto r = engine->match(s.urls[i], s.sources[i], s.types[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % s.urls.size();
  }
}
BENCHMARK(BM_EasyListsMatch<true>)->Name("BM_EasyListsMatchCompiled");
BENCHMARK(BM_EasyListsMatch<false>)->Name("BM_EasyListsMatchBuilt");

// The per-document element-hiding look-up on EasyList + EasyPrivacy: a site's selectors
// and the document exceptions, over the hosts of the test corpus sample.
void BM_CosmeticForDocument(benchmark::State& state) {
  const std::string& file = easy_lists_compiled();
  const Sample& s = sample();
  if (file.empty() || s.urls.empty()) {
    state.SkipWithError("no lists (VELKO_FILTER_BENCH_DIR)");
    return;
  }
  std::shared_ptr<const CosmeticEngine> cosmetic = load_engine_file(file)->cosmetic;
  size_t i = 0;
  for (auto _ : state) {
    auto r = cosmetic->for_document(s.sources[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % s.sources.size();
  }
}
BENCHMARK(BM_CosmeticForDocument)->Unit(benchmark::kMicrosecond);

// What a navigation costs the page scripts on a host seen for the first time: the document
// exceptions and the host's own part. The counters give the size of the generic sheet every
// main frame adopts and how many scoped generic selectors travel beside it.
void BM_CosmeticHostHiding(benchmark::State& state) {
  const std::string& file = easy_lists_compiled();
  const Sample& s = sample();
  if (file.empty() || s.urls.empty()) {
    state.SkipWithError("no lists (VELKO_FILTER_BENCH_DIR)");
    return;
  }
  std::shared_ptr<const CosmeticEngine> cosmetic = load_engine_file(file)->cosmetic;
  std::vector<std::string> hosts;
  for (const std::string& src : s.sources) {
    UrlParts u = split_url(src);
    if (u.ok && !u.host.empty()) hosts.emplace_back(u.host);
  }
  size_t i = 0;
  for (auto _ : state) {
    auto ex = cosmetic->document_exceptions(s.sources[i % s.sources.size()]);
    auto hh = cosmetic->host_hiding(hosts[i % hosts.size()]);
    benchmark::DoNotOptimize(ex);
    benchmark::DoNotOptimize(hh);
    ++i;
  }
  state.counters["generic_css_kb"] = static_cast<double>(cosmetic->generic_css().size()) / 1024.0;
  state.counters["scoped_generic"] = static_cast<double>(cosmetic->scoped_generic().size());
}
BENCHMARK(BM_CosmeticHostHiding)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
