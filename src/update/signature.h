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

// Package signatures. A signature covers the package's version together with its bytes, so a
// feed cannot offer an older signed package as a newer one. The signed message is, byte for
// byte (ASCII, each line ending in one LF):
//
//   velko-package
//   <version in canonical SemVer form, e.g. 0.2.0>
//   <SHA-512 of the package, 128 lower-case hexadecimal digits>
//
// and the signature is the 64-byte Ed25519 signature (libsodium's crypto_sign_detached) of that
// message, stored as the raw 64 bytes in "<package>.sig". `velko-sign` makes it at release time.
namespace velko::update {

inline constexpr size_t kSignatureBytes = 64;
inline constexpr std::string_view kPackageSignatureLabel = "velko-package";
using PublicKey = std::array<unsigned char, 32>;
// The 32-byte Ed25519 seed the key pair is made from: the publisher's secret.
using SecretSeed = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, kSignatureBytes>;

// 64 hexadecimal digits (either case) to a key.
std::optional<PublicKey> parse_public_key_hex(std::string_view hex);
std::optional<SecretSeed> parse_secret_seed_hex(std::string_view hex);
// Lower-case hexadecimal digits of the bytes.
std::string to_hex(std::span<const unsigned char> bytes);

// The SHA-512 of the file's bytes, read piece by piece (a package of any size is hashed without
// loading it). Error: "A telepítő nem olvasható az aláírás ellenőrzéséhez" with the system's
// error as cause.
Result<std::array<unsigned char, 64>> sha512_of_file(const std::filesystem::path& file);

// The message above for this version and digest. `version` is written as given: callers pass
// the canonical form.
std::string package_signature_message(std::string_view version, std::span<const unsigned char, 64> sha512);

// The public half of the seed's key pair.
PublicKey public_key_of(const SecretSeed& seed);

// Signs the file as the package of `version` (which must be SemVer; it is signed in canonical
// form). Errors name the failed step.
Result<Signature> sign_package(const std::filesystem::path& file, std::string_view version, const SecretSeed& seed);

// Whether `signature` is the key owner's signature of the file as the package of `version`
// (canonical form). Errors: "A telepítő aláírása érvénytelen" (wrong size, another version,
// other bytes or another key), "A telepítő nem olvasható az aláírás ellenőrzéséhez".
Status verify_package_signature(const std::filesystem::path& file, std::string_view version,
                                std::span<const unsigned char> signature, const PublicKey& key);

// Where a package's signature lies: ".sig" appended to the address's path, before any query
// ("…/pkg.AppImage?token=x" -> "…/pkg.AppImage.sig?token=x"); a fragment is dropped.
std::string signature_url(std::string_view package_url);

// The Linux verifier: downloads signature_url(package URL) (exactly 64 raw bytes) and checks the
// file against it as the offered version. A signature that cannot be downloaded fails with
// "A telepítő aláírása nem tölthető le".
class Ed25519PackageVerifier final : public PackageVerifier {
 public:
  Ed25519PackageVerifier(PublicKey key, HttpSettings http) : key_(key), http_(std::move(http)) {}
  Status verify(const PackageOffer& offer, const std::filesystem::path& package) override;

 private:
  PublicKey key_;
  HttpSettings http_;
};

}  // namespace velko::update
