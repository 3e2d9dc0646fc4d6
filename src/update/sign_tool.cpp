// velko-sign: the publisher's side of package signatures (update/signature.h).
//
//   velko-sign keygen KEYFILE                   new key; KEYFILE gets the secret seed (64 hex
//                                               digits, mode 0600), stdout the public key
//   velko-sign sign KEYFILE VERSION PACKAGE     writes PACKAGE.sig for PACKAGE as VERSION
//   velko-sign verify PUBKEY VERSION PACKAGE    checks PACKAGE.sig as the browser does
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/text.h"
#include "update/semver.h"
#include "update/signature.h"

namespace {

using namespace velko;
using namespace velko::update;

// Wrong usage exits with 2, so a script can tell it from a failed operation, which exits with 1
// through fail().
int usage() {
  std::fputs(
      "Használat:\n"
      "  velko-sign keygen KULCSFÁJL\n"
      "  velko-sign sign KULCSFÁJL VERZIÓ CSOMAG\n"
      "  velko-sign verify NYILVÁNOS_KULCS VERZIÓ CSOMAG\n",
      stderr);
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "velko-sign: %s\n", text.c_str());
  return 1;
}

std::filesystem::path sig_path(const std::filesystem::path& package) {
  std::filesystem::path p = package;
  // Appending to the path keeps the whole file name: "pkg.tar.xz" becomes "pkg.tar.xz.sig".
  // Replacing the extension would lose the ".xz".
  p += ".sig";
  return p;
}

int keygen(const std::filesystem::path& keyfile) {
  SecretSeed seed{};
  randombytes_buf(seed.data(), seed.size());
  const std::string text = to_hex(seed) + "\n";
  sodium_memzero(seed.data(), seed.size());
  // O_EXCL: an existing key is never overwritten by accident.
  int fd = ::open(keyfile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error::from_errno("Kulcsfájl létrehozása: " + keyfile.string(), errno).display());
  // A short write counts as a failure too, since a key file with fewer digits could not be parsed
  // again.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close() stands first in the condition so that the descriptor is closed even when the write
  // failed.
  if (::close(fd) != 0 || !written) return fail("Kulcsfájl írása: " + keyfile.string());
  // The binary seed is already wiped, so it is rebuilt from the text. Only the first 64 characters
  // are taken because the parser accepts exactly that length and would refuse the newline; 32
  // bytes always give 64 digits, so the parse succeeds.
  auto seed_again = parse_secret_seed_hex(std::string_view(text).substr(0, 64));
  std::printf("%s\n", to_hex(public_key_of(*seed_again)).c_str());
  return 0;
}

int sign(const std::filesystem::path& keyfile, std::string_view version, const std::filesystem::path& package) {
  auto text = fs::read_file(keyfile);
  if (!text) return fail(text.error().wrap("Kulcsfájl olvasása: " + keyfile.string()).display());
  // keygen ends the file with a newline, which the exact length check would refuse without the
  // trim.
  auto seed = parse_secret_seed_hex(trim_ascii(*text));
  // Wiped before the parse result is looked at, so the error return is covered as well. The seed
  // is handled the same way after signing.
  sodium_memzero(text->data(), text->size());
  if (!seed) return fail("A kulcsfájl nem 64 hexadecimális jegy: " + keyfile.string());
  auto sig = sign_package(package, version, *seed);
  sodium_memzero(seed->data(), seed->size());
  if (!sig) return fail(sig.error().display());
  const std::filesystem::path out = sig_path(package);
  const std::string bytes(reinterpret_cast<const char*>(sig->data()), sig->size());
  if (auto st = fs::write_file_atomic(out, bytes, "Aláírás írása: " + out.string()); !st) {
    return fail(st.error().display());
  }
  std::printf("%s\n", out.c_str());
  return 0;
}

int verify(std::string_view public_key, std::string_view version, const std::filesystem::path& package) {
  auto key = parse_public_key_hex(public_key);
  if (!key) return fail("A nyilvános kulcs nem 64 hexadecimális jegy");
  // verify_package_signature puts the version into the message as it is given, so the SemVer check
  // that sign_package makes for the signing side has to happen here.
  auto parsed = parse_version(version);
  if (!parsed) return fail("A verzió nem SemVer: " + std::string(version));
  auto sig = fs::read_file(sig_path(package));
  if (!sig) return fail(sig.error().display());
  // The file's bytes are passed on untrimmed: a .sig with even one extra byte is reported as an
  // invalid signature.
  auto st = verify_package_signature(
      package, to_string(*parsed),
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(sig->data()), sig->size()), *key);
  if (!st) return fail(st.error().display());
  std::printf("rendben\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before any command, because keygen draws random bytes straight from the library.
  if (sodium_init() < 0) return fail("libsodium init");
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  // argc counts the program name, so keygen with its one operand gives 3. A known command with the
  // wrong number of operands falls through to the usage text.
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
  if (command == "verify" && argc == 5) return verify(argv[2], argv[3], argv[4]);
  return usage();
}
