// Reading time of one-line JSON texts from 10 KB to 10 MB. The time per byte must not
// grow with the size: a page can post long one-line texts, and the reader runs on the
// thread that draws the window.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "protocol/from_ui.h"

namespace {

// A page message on one line whose value is an array of short strings and numbers,
// `bytes` long give or take one element.
std::string one_line_message(size_t bytes) {
  std::string out = R"({"type":"settings.write","payload":{"key":"homepage","value":[)";
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += (i % 2) ? std::to_string(i * 7919) : "\"item-" + std::to_string(i) + " \\u00e9kezet\"";
  }
  out += "]}}";
  return out;
}

// One line holding an array of small records, as history or bookmark exports look.
std::string one_line_records(size_t bytes) {
  std::string out = "[";
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += R"({"id":)" + std::to_string(i) + R"(,"title":"Oldal \u00e9s \"c\u00edm\" )" + std::to_string(i) +
           R"(","url":"https://example.com/a/)" + std::to_string(i * 31) + R"(","visits":[1,2,3],"pinned":false})";
  }
  out += "]";
  return out;
}

void BM_JsonParseOneLineRecords(benchmark::State& state) {
  const std::string text = one_line_records(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto v = velko::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseOneLineRecords)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(320 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);

// A single array of scalars. From about 8 MB on, its element block (about 70 MB at
// 10 MB) is larger than glibc's largest mapping threshold (32 MB), so each run also pays
// for fresh, zeroed pages: the time per MB steps up there although the reading itself
// stays linear (with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=2147483647 it is flat
// up to 16 MB).
void BM_JsonParseOneLine(benchmark::State& state) {
  const std::string text = one_line_message(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto v = velko::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseOneLine)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(320 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);

// The same texts through the page-message reader ("settings.write" takes any value, so
// the whole text is read and kept).
void BM_FromUiOneLine(benchmark::State& state) {
  const std::string text = one_line_message(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto m = velko::protocol::parse_from_ui(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FromUiOneLine)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(320 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
