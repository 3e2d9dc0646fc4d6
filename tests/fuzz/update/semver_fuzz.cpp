// Any text either fails or is a version that writes back to the same text and orders
// consistently against its neighbour.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('|');
  std::string_view first = text.substr(0, split);
  auto a = velko::update::parse_version(first);
  if (a.ok()) {
    if (velko::update::to_string(*a) != first) std::abort();
    if (velko::update::compare(*a, *a) != 0) std::abort();
  }
  if (split != std::string_view::npos) {
    auto b = velko::update::parse_version(text.substr(split + 1));
    if (a.ok() && b.ok()) {
      int ab = velko::update::compare(*a, *b);
      int ba = velko::update::compare(*b, *a);
      if ((ab > 0) != (ba < 0) || (ab == 0) != (ba == 0)) std::abort();
      if ((ab == 0) != (*a == *b)) std::abort();
      if (velko::update::compare_precedence(*a, *b) != 0 &&
          (ab > 0) != (velko::update::compare_precedence(*a, *b) > 0)) {
        std::abort();
      }
    }
  }
  return 0;
}
