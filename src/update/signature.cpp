#include "update/signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/text.h"
#include "update/release_check.h"

namespace velko::update {

namespace {

constexpr size_t kReadBuffer = 65536;

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  c = to_ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Error invalid_signature() { return Error("A telepítő aláírása érvénytelen"); }

}  // namespace

std::optional<PublicKey> parse_public_key_hex(std::string_view hex) {
  PublicKey key{};
  if (hex.size() != key.size() * 2) return std::nullopt;
  for (size_t i = 0; i < key.size(); ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return key;
}

Status verify_file_signature(const std::filesystem::path& file, std::span<const unsigned char> signature,
                             const PublicKey& key) {
  if (sodium_init() < 0) return Error("A telepítő aláírása nem ellenőrizhető", Error("libsodium init"));
  if (signature.size() != crypto_sign_BYTES) return invalid_signature();

  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno("A telepítő nem olvasható az aláírás ellenőrzéséhez", errno);
  crypto_sign_state state;
  crypto_sign_init(&state);
  std::vector<unsigned char> buffer(kReadBuffer);
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Error::from_errno("A telepítő nem olvasható az aláírás ellenőrzéséhez", e);
    }
    if (n == 0) break;
    crypto_sign_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  if (crypto_sign_final_verify(&state, signature.data(), key.data()) != 0) return invalid_signature();
  return {};
}

Status Ed25519PackageVerifier::verify(const std::string& package_url, const std::filesystem::path& package) {
  auto response = HttpResponse::get(package_url + ".sig", {{"User-Agent", std::string(kUpdaterUserAgent)}}, http_);
  if (!response) return std::move(response).error().wrap("A telepítő aláírása nem tölthető le");
  // One byte more than a signature, to tell "exactly 64" from "longer".
  std::vector<unsigned char> signature;
  unsigned char buf[kSignatureBytes + 1];
  while (signature.size() <= kSignatureBytes) {
    auto n = (*response)->read(reinterpret_cast<char*>(buf), sizeof buf - signature.size());
    if (!n) return std::move(n).error().wrap("A telepítő aláírása nem tölthető le");
    if (*n == 0) break;
    signature.insert(signature.end(), buf, buf + *n);
  }
  if (signature.size() != kSignatureBytes) return invalid_signature();
  return verify_file_signature(package, signature, key_);
}

}  // namespace velko::update
