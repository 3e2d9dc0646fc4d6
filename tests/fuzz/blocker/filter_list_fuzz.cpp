// Fuzzes list parsing and matching: the input is split at its first NUL byte into a list
// text and a block of requests (one per line: URL, a space, the source URL), and every
// request is matched with every request type. Anything but a crash, a sanitizer report or
// a hang is fine; the checks below are what must hold for any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "blocker/blocker.h"
#include "blocker/filter_engine.h"

using namespace velko::blocker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    velko::log::Config c;
    c.filter.default_level = velko::log::Level::Off;
    velko::log::init(c);
    return true;
  }();
  (void)quiet;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view list = input.substr(0, nul);
  std::string_view requests = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  std::vector<std::string_view> lines;
  for (std::string_view s = list; !s.empty();) {
    size_t lf = s.find('\n');
    lines.push_back(s.substr(0, lf));
    if (lf == std::string_view::npos) break;
    s.remove_prefix(lf + 1);
  }
  BuildStats st;
  auto engine = FilterEngine::build(lines, &st);
  // Every line is accounted for exactly once, or cancelled by a `badfilter` rule.
  size_t accounted = st.comments + st.cosmetic + st.unsupported + st.invalid + st.network_rules;
  if (accounted > st.lines + st.badfiltered) abort();

  for (std::string_view s = requests; !s.empty();) {
    size_t lf = s.find('\n');
    std::string_view line = s.substr(0, lf);
    s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
    size_t sp = line.find(' ');
    std::string_view url = line.substr(0, sp);
    std::string_view source = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    for (int t = 0; t <= static_cast<int>(RequestType::Object); ++t) {
      auto type = static_cast<RequestType>(t);
      MatchResult r = engine->match(url, source, type);
      MatchResult by_name = engine->match(url, source, request_type_name(type));
      if (r.blocked != by_name.blocked || r.exception != by_name.exception) abort();
      if (r.important && !r.blocked) abort();
      if (r.blocked && r.exception) abort();
      if (!r.blocked && !r.redirect.empty()) abort();
      if (!split_url(url).ok && r.blocked) abort();
    }
  }

  // The wrapper's line handling on the same text.
  auto blocker = load_list(list);
  blocker->check("https://a.example/x", "", RequestType::Script);
  return 0;
}
