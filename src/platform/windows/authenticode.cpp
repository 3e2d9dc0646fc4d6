/*
 * Accepts a file only if Windows trusts its signature and the signing certificate has the expected
 * SHA-256 thumbprint. verify_authenticode runs the steps in a fixed order: TrustCheck::verify
 * fills the trust state, signer reads the certificate out of it, and sha256 hashes that
 * certificate for the comparison. The TrustCheck object must outlive the use of the certificate,
 * because its destructor releases the state.
 */
#include "platform/windows/authenticode.h"

#include <windows.h>
// windows.h first: the crypto headers need its types.
#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

#include "base/text.h"

namespace velko::win {
namespace {

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  c = to_ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Puts the specific reason inside the general message as its cause, so failures in
// verify_authenticode share one outer text.
Error invalid(std::string why) { return Error("A telepítő aláírása érvénytelen", Error(std::move(why))); }

// The text needs 11 bytes with its terminator, so 16 are enough. The cast to unsigned makes a
// negative code print as its eight hex digits, such as 0x800B0100.
std::string hresult_text(LONG code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(code));
  return buf;
}

// Gives nothing if any step of the hashing fails, so a half-filled digest never reaches the
// comparison.
std::optional<Thumbprint> sha256(const BYTE* data, DWORD size) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return std::nullopt;
  std::optional<Thumbprint> out;
  BCRYPT_HASH_HANDLE hash = nullptr;
  Thumbprint digest{};
  if (BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
      BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<BYTE*>(data), size, 0)) &&
      BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    out = digest;
  }
  // The hash handle is still null when its creation failed, and it is destroyed before the
  // provider it came from.
  if (hash) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(alg, 0);
  return out;
}

// The trust state WinVerifyTrust keeps between its verify and close actions.
class TrustCheck {
 public:
  // Works on its own copy of the path, because file_info_ keeps a raw pointer into it and data_
  // points to file_info_. These pointers into the object are also why copying is deleted.
  explicit TrustCheck(const std::wstring& file) : path_(file) {
    file_info_.cbStruct = sizeof file_info_;
    file_info_.pcwszFilePath = path_.c_str();
    data_.cbStruct = sizeof data_;
    data_.dwUIChoice = WTD_UI_NONE;
    // Revocation lists are not fetched: the check must not reach out to the network, and a
    // machine without it must still be able to verify.
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_info_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
  }
  ~TrustCheck() {
    // The state opened by the verify action has to be closed whatever the verdict was, so this
    // belongs in the destructor, which also covers early returns.
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
  }
  TrustCheck(const TrustCheck&) = delete;
  TrustCheck& operator=(const TrustCheck&) = delete;

  LONG verify() {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    return ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
  }

  // The certificate that signed the file, as the verification found it.
  PCCERT_CONTEXT signer() const {
    // hWVTStateData is filled in by verify, which must therefore run first.
    CRYPT_PROVIDER_DATA* prov = ::WTHelperProvDataFromStateData(data_.hWVTStateData);
    if (!prov) return nullptr;
    CRYPT_PROVIDER_SGNR* sgnr = ::WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0);
    if (!sgnr || sgnr->csCertChain == 0 || !sgnr->pasCertChain) return nullptr;
    // Element 0 of the chain is the signer's own certificate, with its issuers after it. The
    // pointer is borrowed from the trust state, so the caller must not free it.
    return sgnr->pasCertChain[0].pCert;
  }

 private:
  std::wstring path_;
  WINTRUST_FILE_INFO file_info_{};
  WINTRUST_DATA data_{};
};

}  // namespace

std::optional<Thumbprint> parse_thumbprint_hex(std::string_view hex) {
  Thumbprint out{};
  size_t n = 0;
  // Holds the first digit of a byte until the second arrives; -1 means none is waiting. For "A1",
  // 10 is stored and then 10 * 16 + 1 = 161 is written.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == ':') {
      if (high >= 0) return std::nullopt;  // a separator inside a byte
      continue;
    }
    int v = hex_value(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
      continue;
    }
    // A complete 33rd byte is refused here, before it could be written past the array.
    if (n == out.size()) return std::nullopt;
    out[n++] = static_cast<unsigned char>(high * 16 + v);
    high = -1;
  }
  // Refuses a leftover single digit and anything shorter than 32 bytes, including empty text.
  if (high >= 0 || n != out.size()) return std::nullopt;
  return out;
}

Status verify_authenticode(const std::filesystem::path& file, const Thumbprint& publisher) {
  TrustCheck check(file.native());
  const LONG verdict = check.verify();
  if (verdict != ERROR_SUCCESS) return invalid("WinVerifyTrust: " + hresult_text(verdict));
  PCCERT_CONTEXT cert = check.signer();
  if (!cert) return invalid("az aláíró tanúsítvány nem olvasható");
  // Hashes the whole encoded certificate, so a renewed certificate has a different thumbprint even
  // if it carries the same name.
  auto thumb = sha256(cert->pbCertEncoded, cert->cbCertEncoded);
  if (!thumb) return invalid("az aláíró tanúsítvány nem olvasható");
  if (*thumb != publisher) return invalid("az aláíró nem a kiadó");
  return {};
}

Status AuthenticodePackageVerifier::verify(const update::PackageOffer& /*offer*/,
                                           const std::filesystem::path& package) {
  // This test also guards the dereference below, since an empty optional has no value to compare
  // with.
  if (!publisher_) return Error("A telepítő aláírása nem ellenőrizhető", Error("nincs beállított kiadói tanúsítvány"));
  return verify_authenticode(package, *publisher_);
}

}  // namespace velko::win
