// Parsing of typical page messages and writing of typical pushes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "protocol/from_ui.h"
#include "protocol/to_ui.h"

namespace {

// Each iteration parses one message, taking the list in turn, so the time per iteration is a mean
// in which all messages weigh the same. The list is static, so it is built once although the
// library may call this function several times.
void BM_FromUiTypicalMix(benchmark::State& state) {
  static const std::vector<std::string> kMessages = {
      R"({"type":"tab.new"})",
      R"({"type":"tab.activate","payload":{"id":12}})",
      R"({"type":"nav.go","payload":{"input":"https://www.example.com/some/page?x=1"}})",
      R"({"type":"tab.cycle","payload":{"backwards":false}})",
      R"({"type":"window.drag"})",
      R"({"type":"settings.write","payload":{"key":"search_template","value":"https://search.example/?q={query}"}})",
      R"({"type":"shortcut.add","payload":{"url":"https://news.example/","title":"News","keyword":"n"}})",
      R"({"type":"chrome.overlay","payload":{"expanded":true}})",
  };
  size_t i = 0;
  for (auto _ : state) {
    auto m = velko::protocol::parse_from_ui(kMessages[i]);
    benchmark::DoNotOptimize(m);
    if (++i == kMessages.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromUiTypicalMix);

// A message with no payload, to set against the mix above.
void BM_FromUiUnit(benchmark::State& state) {
  for (auto _ : state) {
    auto m = velko::protocol::parse_from_ui(R"({"type":"nav.reload"})");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_FromUiUnit);

// Parses a negative id. The result is only kept from being optimised away, so the time stands for
// whatever the parser answers.
void BM_FromUiRejected(benchmark::State& state) {
  for (auto _ : state) {
    auto m = velko::protocol::parse_from_ui(R"({"type":"tab.close","payload":{"id":-1}})");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_FromUiRejected);

// The tab list is built before the loop, so only the writing is timed, for 1, 10 and 50 tabs. The
// titles contain quotation marks, which need escaping in the script. Tab 0 is the one marked
// Active, in line with `active` below.
void BM_ToUiTabsUpdateScript(benchmark::State& state) {
  velko::protocol::to_ui::TabsUpdate tabs;
  for (uint64_t id = 0; id < static_cast<uint64_t>(state.range(0)); ++id) {
    tabs.tabs.push_back(
        {id, "https://www.example.com/page/" + std::to_string(id), "Page \"" + std::to_string(id) + "\"",
         id == 0 ? velko::protocol::to_ui::TabState::Active : velko::protocol::to_ui::TabState::Background, false, "",
         ""});
  }
  tabs.active = 0;
  // Converted once here, so that copying the list into the message type is not part of each
  // iteration.
  const velko::protocol::ToUi msg = tabs;
  for (auto _ : state) {
    auto script = velko::protocol::push_script(msg);
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(BM_ToUiTabsUpdateScript)->Arg(1)->Arg(10)->Arg(50);

}  // namespace
