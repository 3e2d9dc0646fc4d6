/*
 * Packs the built engines into one block of bytes and unpacks them again. compile_engine_file
 * writes the body first and fills in the header last, since the header holds the body's length and
 * checksum. load_engine_file goes the other way: it tests the header, then the checksum, and only
 * then lets FilterEngine and CosmeticEngine read from one shared Reader, in the order they were
 * saved.
 */
#include "blocker/compiled_engine.h"

#include <cstring>

#include "blocker/byte_io.h"

namespace velko::blocker {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'O', 'E', 'N', 'G'};

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t reserved;
  uint64_t source_key;
  uint64_t body_size;
  uint64_t checksum;
};
// 8 + 4 + 4 + 8 + 8 + 8 bytes: the struct is copied to and from the file as it lies in memory, so
// it must hold no padding.
static_assert(sizeof(Header) == 40);

constexpr uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full;

}  // namespace

uint64_t body_checksum(std::string_view b) {
  // Four independent lanes of 8-byte words keep the multiplier busy: the whole body of
  // a large engine takes about a millisecond.
  uint64_t lane[4] = {kP1, kP2, kP1 ^ kP2, kP2 * 3};
  size_t i = 0;
  for (; i + 32 <= b.size(); i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, b.data() + i + 8 * k, 8);
      lane[k] = rotl(lane[k] + w * kP2, 31) * kP1;
    }
  }
  uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18) + b.size();
  // Bytes past the last full 32 go in one at a time: a body of 40 bytes takes one round of the
  // lanes and eight steps here.
  for (; i < b.size(); ++i) h = rotl(h ^ (static_cast<unsigned char>(b[i]) * kP1), 11) * kP2;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  return h;
}

std::string compile_engine_file(const FilterEngine& network, const CosmeticEngine* cosmetic, uint64_t source_key) {
  std::string out(sizeof(Header), '\0');
  network.save(out);
  out += cosmetic ? '\1' : '\0';
  if (cosmetic) cosmetic->save(out);
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kCompiledFormatVersion;
  h.source_key = source_key;
  h.body_size = out.size() - sizeof(Header);
  h.checksum = body_checksum(std::string_view(out).substr(sizeof(Header)));
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

Result<CompiledEngine> load_engine_file(std::string_view file) {
  Header h;
  if (file.size() < sizeof h) return Error("a fájl túl rövid");
  std::memcpy(&h, file.data(), sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) return Error("nem VELKO szűrőmotor-fájl");
  // Tested before the body is touched, because another version may lay it out differently.
  if (h.version != kCompiledFormatVersion) return Error("más formátumváltozat: " + std::to_string(h.version));
  std::string_view body = file.substr(sizeof h);
  if (h.body_size != body.size()) return Error("a fájl hossza nem egyezik (csonka vagy sérült)");
  if (body_checksum(body) != h.checksum) return Error("az ellenőrzőösszeg nem egyezik");
  bytes::Reader r(body);
  std::unique_ptr<const FilterEngine> network = FilterEngine::load(r);
  uint8_t has_cosmetic = 0;
  if (!network || !r.pod(has_cosmetic) || has_cosmetic > 1) return Error("sérült tartalom");
  std::unique_ptr<const CosmeticEngine> cosmetic;
  if (has_cosmetic && !(cosmetic = CosmeticEngine::load(r))) return Error("sérült tartalom");
  // The content must use up the body exactly; bytes left over mean it does not fit the layout.
  if (r.left() != 0) return Error("sérült tartalom");
  return CompiledEngine{std::move(network), std::move(cosmetic), h.source_key};
}

}  // namespace velko::blocker
