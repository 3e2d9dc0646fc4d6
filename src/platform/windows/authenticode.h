#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/download.h"

// The Windows check of a downloaded update package: its Authenticode signature must be valid
// by the system's trust verification, and the certificate that signed it must be the
// publisher's, pinned by its SHA-256 thumbprint at build time.
namespace velko::win {

using Thumbprint = std::array<unsigned char, 32>;

// 64 hexadecimal digits (either case, spaces and colons between bytes ignored, as certificate
// viewers show them) to a thumbprint.
std::optional<Thumbprint> parse_thumbprint_hex(std::string_view hex);

// The publisher's thumbprint compiled into this build (CMake cache variable
// VELKO_UPDATE_SIGNER_SHA256); nullopt when the build has none.
std::optional<Thumbprint> build_signer_thumbprint();

// WinVerifyTrust (generic Authenticode policy, no revocation fetch over the network), then the
// signer certificate's SHA-256 compared with `publisher`. Errors: "A telepítő aláírása
// érvénytelen" with the system's verdict or "az aláíró nem a kiadó" as cause.
Status verify_authenticode(const std::filesystem::path& file, const Thumbprint& publisher);

// The updater's package check on Windows. A package that fails is deleted by the download
// (update/download.h), like every package that fails its check.
class AuthenticodePackageVerifier final : public update::PackageVerifier {
 public:
  explicit AuthenticodePackageVerifier(std::optional<Thumbprint> publisher) : publisher_(publisher) {}
  // Without a pinned publisher nothing is accepted: "A telepítő aláírása nem ellenőrizhető".
  Status verify(const update::PackageOffer& offer, const std::filesystem::path& package) override;

 private:
  std::optional<Thumbprint> publisher_;
};

}  // namespace velko::win
