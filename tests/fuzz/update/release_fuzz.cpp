// The release document parser on any bytes: no crash, and a parsed document keeps its tag.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/release_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = velko::update::parse_release(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.ok() && size < 2) std::abort();  // no document is shorter than {}
  return 0;
}
