// Costs of the UI library's start-up work: building the data URIs from the embedded PNGs
// (done once per process), the window icons, and the page assembly.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/images.h"
#include "ui/pages.h"
#include "ui/resources.h"

namespace {

using namespace velko::ui;

void BM_DataUri(benchmark::State& state, std::string_view name, uint32_t n) {
  const std::string_view png = resource_or_empty(name);
  for (auto _ : state) benchmark::DoNotOptimize(png_data_uri(png, n));
  state.counters["bytes_in"] = static_cast<double>(png.size());
}
BENCHMARK_CAPTURE(BM_DataUri, favicon_32, res::kFaviconPng, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DataUri, logo_dark_96, res::kLogoDarkPng, 96)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DataUri, logo_light_96, res::kLogoLightPng, 96)->Unit(benchmark::kMillisecond);

void BM_WindowIcons(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(window_icons());
}
BENCHMARK(BM_WindowIcons)->Unit(benchmark::kMillisecond);

void BM_AssembleChromePage(benchmark::State& state) {
  assemble_chrome_page(velko::Theme::Dark);  // the data URIs are built once, outside the loop
  for (auto _ : state) benchmark::DoNotOptimize(assemble_chrome_page(velko::Theme::Dark));
}
BENCHMARK(BM_AssembleChromePage)->Unit(benchmark::kMicrosecond);

void BM_AssembleHudPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assemble_hud_page());
}
BENCHMARK(BM_AssembleHudPage)->Unit(benchmark::kMicrosecond);

// A history island of 2000 rows, the most the history page gets.
void BM_EscapeHistoryIsland(benchmark::State& state) {
  std::string json = "{\"entries\":[";
  for (int i = 0; i < 2000; ++i) {
    if (i) json += ',';
    json += "{\"id\":" + std::to_string(i) + ",\"title\":\"A <b>page</b> title number " + std::to_string(i) +
            "\",\"url\":\"https://example.test/a/b?c=" + std::to_string(i) + "\",\"visited_at\":1765700000}";
  }
  json += "]}";
  for (auto _ : state) benchmark::DoNotOptimize(escape_data_island(json));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_EscapeHistoryIsland)->Unit(benchmark::kMicrosecond);

}  // namespace
