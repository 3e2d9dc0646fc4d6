/*
 * Hashes a package file, builds the text that ties the hash to a version, and signs or checks that
 * text with Ed25519. Signing and checking both build it through message_for, so they agree byte
 * for byte only when they use the same version text. sign_package parses and rewrites the version
 * first, while verify_package_signature takes it as given. Ed25519PackageVerifier adds the
 * download: it fetches the signature from an address derived from the package's own, then hands it
 * to the same check.
 */
#include "update/signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/text.h"
#include "update/release_check.h"
#include "update/semver.h"

namespace velko::update {

namespace {

constexpr size_t kReadBuffer = 65536;
constexpr std::string_view kUnreadable = "A telepítő nem olvasható az aláírás ellenőrzéséhez";

// Returns -1 for anything that is not a hexadecimal digit, which parse_hex tests before it
// combines two digits.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  c = to_ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <size_t N>
std::optional<std::array<unsigned char, N>> parse_hex(std::string_view hex) {
  std::array<unsigned char, N> out{};
  // Keeps the index 2 * i + 1 below within the text, and refuses surrounding white space, so
  // callers trim first.
  if (hex.size() != N * 2) return std::nullopt;
  for (size_t i = 0; i < N; ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "a7" the digits are 10 and 7, giving 10 * 16 + 7 = 167.
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

Error invalid_signature() { return Error("A telepítő aláírása érvénytelen"); }

Status init_sodium() {
  // sodium_init may be called repeatedly: it returns 1 when the library is already set up, so only
  // a negative result is a failure.
  if (sodium_init() < 0) return Error("A telepítő aláírása nem ellenőrizhető", Error("libsodium init"));
  return {};
}

// The message for the file as the package of `version`, the version taken as written.
Result<std::string> message_for(const std::filesystem::path& file, std::string_view version) {
  auto digest = sha512_of_file(file);
  if (!digest) return std::move(digest).error();
  return package_signature_message(version, *digest);
}

}  // namespace

std::optional<PublicKey> parse_public_key_hex(std::string_view hex) { return parse_hex<32>(hex); }
std::optional<SecretSeed> parse_secret_seed_hex(std::string_view hex) { return parse_hex<32>(hex); }

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high half comes first: 167 gives 10 and 7, written "a7", which parse_hex reads back to
    // the same byte.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Result<std::array<unsigned char, 64>> sha512_of_file(const std::filesystem::path& file) {
  if (auto st = init_sodium(); !st) return std::move(st).error();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(std::string(kUnreadable), errno);
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  std::vector<unsigned char> buffer(kReadBuffer);
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close(), which may change errno.
      int e = errno;
      ::close(fd);
      return Error::from_errno(std::string(kUnreadable), e);
    }
    if (n == 0) break;
    crypto_hash_sha512_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  std::array<unsigned char, 64> digest{};
  crypto_hash_sha512_final(&state, digest.data());
  return digest;
}

// The line feeds keep the fields apart: a version that parse_version accepted contains none, so it
// cannot run into the digest line.
std::string package_signature_message(std::string_view version, std::span<const unsigned char, 64> sha512) {
  std::string m(kPackageSignatureLabel);
  m += '\n';
  m += version;
  m += '\n';
  m += to_hex(sha512);
  m += '\n';
  return m;
}

PublicKey public_key_of(const SecretSeed& seed) {
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Deriving a key from its seed draws no randomness, so it works even where the library
  // could not set up its random source.
  [[maybe_unused]] const int ready = sodium_init();
  crypto_sign_seed_keypair(pk.data(), sk, seed.data());
  // The library always produces the secret half along with the public one; it is not needed here
  // and is wiped before returning.
  sodium_memzero(sk, sizeof sk);
  return pk;
}

Result<Signature> sign_package(const std::filesystem::path& file, std::string_view version, const SecretSeed& seed) {
  auto parsed = parse_version(version);
  if (!parsed) return Error("A verzió nem SemVer: " + std::string(version), std::move(parsed).error());
  // This also initializes libsodium, through sha512_of_file, before the signing calls below.
  auto message = message_for(file, to_string(*parsed));
  if (!message) return std::move(message).error();
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk.data(), sk, seed.data());
  Signature sig{};
  // The null argument is the optional length output; a detached Ed25519 signature always has 64
  // bytes.
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message->data()), message->size(),
                       sk);
  sodium_memzero(sk, sizeof sk);
  return sig;
}

Status verify_package_signature(const std::filesystem::path& file, std::string_view version,
                                std::span<const unsigned char> signature, const PublicKey& key) {
  if (auto st = init_sodium(); !st) return st;
  // Must precede the library call, which takes only a pointer to the signature and reads 64 bytes
  // from it.
  if (signature.size() != crypto_sign_BYTES) return invalid_signature();
  auto message = message_for(file, version);
  if (!message) return std::move(message).error();
  if (crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message->data()),
                                  message->size(), key.data()) != 0) {
    return invalid_signature();
  }
  return {};
}

std::string signature_url(std::string_view package_url) {
  // The fragment goes first so that a '?' inside it is not taken for a query: "pkg#a?b" gives
  // "pkg.sig".
  const size_t fragment = package_url.find('#');
  if (fragment != std::string_view::npos) package_url = package_url.substr(0, fragment);
  const size_t query = package_url.find('?');
  if (query == std::string_view::npos) return std::string(package_url) + ".sig";
  std::string out(package_url.substr(0, query));
  out += ".sig";
  out += package_url.substr(query);
  return out;
}

Status Ed25519PackageVerifier::verify(const PackageOffer& offer, const std::filesystem::path& package) {
  auto response = HttpResponse::get(signature_url(offer.url), {{"User-Agent", std::string(kUpdaterUserAgent)}}, http_);
  if (!response) return std::move(response).error().wrap("A telepítő aláírása nem tölthető le");
  // One byte more than a signature, to tell "exactly 64" from "longer".
  std::vector<unsigned char> signature;
  unsigned char buf[kSignatureBytes + 1];
  while (signature.size() <= kSignatureBytes) {
    // Asks only for what is left of 65 bytes. After 40 bytes it asks for 25; if 24 arrive, the
    // total is 64 and one more byte is requested. End of data then means an exact fit, while a
    // 65th byte ends the loop and fails the size check. The loop condition keeps the request at
    // one byte or more.
    auto n = (*response)->read(reinterpret_cast<char*>(buf), sizeof buf - signature.size());
    if (!n) return std::move(n).error().wrap("A telepítő aláírása nem tölthető le");
    if (*n == 0) break;
    signature.insert(signature.end(), buf, buf + *n);
  }
  if (signature.size() != kSignatureBytes) return invalid_signature();
  return verify_package_signature(package, offer.version, signature, key_);
}

}  // namespace velko::update
