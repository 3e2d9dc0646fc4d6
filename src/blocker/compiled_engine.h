#pragma once

// The compiled cache: the built engine as one file that loads in milliseconds, so start-up
// never parses list text. The file starts with a fixed header (magic "VELKOENG", format
// version, the key of the sources it was built from, the body's length and checksum); a
// file that is damaged, cut short or of another format version is refused, and the caller
// builds from the lists again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "blocker/cosmetic.h"
#include "blocker/filter_engine.h"

namespace velko::blocker {

// Changes whenever the layout of the body changes.
inline constexpr uint32_t kCompiledFormatVersion = 2;

// The network engine and, when given, the element-hiding engine of the same lists.
std::string compile_engine_file(const FilterEngine& network, const CosmeticEngine* cosmetic, uint64_t source_key);
inline std::string compile_engine_file(const FilterEngine& network, uint64_t source_key) {
  return compile_engine_file(network, nullptr, source_key);
}

struct CompiledEngine {
  std::shared_ptr<const FilterEngine> network;
  std::shared_ptr<const CosmeticEngine> cosmetic;  // null when the file has none
  uint64_t source_key = 0;
};

// Fails with the reason, in the log's Hungarian.
Result<CompiledEngine> load_engine_file(std::string_view file);

// The checksum of the body: a fast 64-bit hash against damage, not against tampering.
uint64_t body_checksum(std::string_view bytes);

}  // namespace velko::blocker
