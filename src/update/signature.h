#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/download.h"
#include "update/http_client.h"

// Ed25519ph package signatures (libsodium's multi-part signing: the file is hashed with
// SHA-512 as it is read, so a package of any size is checked without loading it).
namespace velko::update {

inline constexpr size_t kSignatureBytes = 64;
using PublicKey = std::array<unsigned char, 32>;

// 64 hexadecimal digits (either case) to a key.
std::optional<PublicKey> parse_public_key_hex(std::string_view hex);

// Whether `signature` is the key owner's Ed25519ph signature of the file's bytes. Errors:
// "A telepítő aláírása érvénytelen" (wrong size or not matching), "A telepítő nem olvasható
// az aláírás ellenőrzéséhez" (the file cannot be read; the system error as cause).
Status verify_file_signature(const std::filesystem::path& file, std::span<const unsigned char> signature,
                             const PublicKey& key);

// The Linux verifier: downloads package URL + ".sig" (exactly 64 raw bytes) and checks the
// file against it. A signature that cannot be downloaded fails with "A telepítő aláírása nem
// tölthető le".
class Ed25519PackageVerifier final : public PackageVerifier {
 public:
  Ed25519PackageVerifier(PublicKey key, HttpSettings http) : key_(key), http_(std::move(http)) {}
  Status verify(const std::string& package_url, const std::filesystem::path& package) override;

 private:
  PublicKey key_;
  HttpSettings http_;
};

}  // namespace velko::update
