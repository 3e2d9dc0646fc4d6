// The Windows package check: WinVerifyTrust must refuse what carries no valid signature, and
// the pinned publisher's thumbprint must parse as certificate viewers show it.

#include "platform/windows/authenticode.h"

#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the crypto headers need its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include "base/fs.h"
#include "platform/windows/windows_platform.h"
#include "tests_common/temp_dir.h"

namespace velko::win {
namespace {

constexpr const char* kHex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";

TEST(Authenticode, ThumbprintParsing) {
  auto t = parse_thumbprint_hex(kHex);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0], 0x01);
  EXPECT_EQ((*t)[7], 0xef);
  EXPECT_EQ((*t)[15], 0xEF);
  EXPECT_EQ((*t)[31], 0xEF);
  // Viewers show the bytes spaced or with colons.
  std::string spaced, colons;
  for (size_t i = 0; i < 64; i += 2) {
    spaced += std::string(kHex + i, 2) + " ";
    colons += (i ? ":" : "") + std::string(kHex + i, 2);
  }
  EXPECT_EQ(parse_thumbprint_hex(spaced), t);
  EXPECT_EQ(parse_thumbprint_hex(colons), t);

  const std::string bad[] = {
      "",
      std::string(kHex).substr(0, 62),        // one byte short
      std::string(kHex) + "00",               // one byte long
      std::string(kHex).substr(0, 63) + "g",  // not hex
      "0 1" + std::string(kHex).substr(3),    // a separator inside a byte
      std::string(kHex).substr(0, 63),        // half a byte
  };
  for (const auto& b : bad) EXPECT_FALSE(parse_thumbprint_hex(b)) << b;
}

TEST(Authenticode, UnsignedFilesAreRefused) {
  TempDir tmp;
  const Thumbprint publisher = *parse_thumbprint_hex(kHex);
  // This test program: a real, unsigned Windows executable.
  const std::filesystem::path unsigned_pe = tmp.path() / "VELKO-Browser-Setup.exe";
  std::error_code ec;
  std::filesystem::copy_file(WindowsPlatform().own_executable(), unsigned_pe, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::filesystem::path junk = tmp.path() / "VELKO-Browser-Setup.msi";
  ASSERT_TRUE(fs::write_file_atomic(junk, std::string(4096, 'x'), "junk").ok());
  const std::filesystem::path empty = tmp.path() / "empty.msi";
  ASSERT_TRUE(fs::write_file_atomic(empty, "", "empty").ok());
  const std::filesystem::path missing = tmp.path() / "missing.msi";

  for (const auto& file : {unsigned_pe, junk, empty, missing}) {
    SCOPED_TRACE(file.filename().string());
    auto st = verify_authenticode(file, publisher);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().context(), "A telepítő aláírása érvénytelen");
    EXPECT_NE(st.error().display().find("WinVerifyTrust: 0x"), std::string::npos) << st.error().display();

    AuthenticodePackageVerifier verifier(publisher);
    EXPECT_FALSE(verifier.verify({"https://127.0.0.1/x.msi", "9.0.0"}, file).ok());
  }
}

TEST(Authenticode, NoPinnedPublisherAcceptsNothing) {
  AuthenticodePackageVerifier verifier(std::nullopt);
  auto st = verifier.verify({"https://127.0.0.1/x.msi", "9.0.0"}, WindowsPlatform().own_executable());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "A telepítő aláírása nem ellenőrizhető");
}

#ifdef VELKO_AUTHENTICODE_FIXTURE
// The fixture's publisher certificate made a trusted root of this (test) account, so the
// system's verification accepts its signature: only then is the thumbprint what decides.
class SignedPackage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto der = fs::read_file(fixture() / "publisher.der");
    ASSERT_TRUE(der.ok());
    HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    BOOL added =
        ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der->data()),
                                           static_cast<DWORD>(der->size()), CERT_STORE_ADD_USE_EXISTING, nullptr);
    ::CertCloseStore(root, 0);
    ASSERT_TRUE(added);
  }
  static std::filesystem::path fixture() { return VELKO_AUTHENTICODE_FIXTURE; }
  static Thumbprint thumbprint_of(const char* der_name) {
    auto der = fs::read_file(fixture() / der_name);
    EXPECT_TRUE(der.ok());
    std::string hex;
    // The thumbprint as a certificate viewer would print it, computed here independently.
    BCRYPT_ALG_HANDLE alg = nullptr;
    ::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    Thumbprint t{};
    ::BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(der->data()), static_cast<ULONG>(der->size()), t.data(),
                 static_cast<ULONG>(t.size()));
    ::BCryptCloseAlgorithmProvider(alg, 0);
    return t;
  }
};

TEST_F(SignedPackage, ThePinnedPublisherIsAcceptedAndNoOneElse) {
  const Thumbprint publisher = thumbprint_of("publisher.der");
  const Thumbprint other = thumbprint_of("other.der");
  ASSERT_NE(publisher, other);
  const std::filesystem::path signed_exe = fixture() / "signed.exe";

  auto ok = verify_authenticode(signed_exe, publisher);
  EXPECT_TRUE(ok.ok()) << ok.error().display();
  AuthenticodePackageVerifier verifier(publisher);
  EXPECT_TRUE(verifier.verify({"https://127.0.0.1/x.exe", "9.0.0"}, signed_exe).ok());

  auto wrong = verify_authenticode(signed_exe, other);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().display(), "A telepítő aláírása érvénytelen: az aláíró nem a kiadó");
}

TEST_F(SignedPackage, AChangedByteBreaksTheSignature) {
  TempDir tmp;
  auto bytes = fs::read_file(fixture() / "signed.exe");
  ASSERT_TRUE(bytes.ok());
  // A byte of the program's code, well before the signature block at the end.
  std::string changed = *bytes;
  changed[changed.size() / 4] ^= 0x01;
  const std::filesystem::path file = tmp.path() / "VELKO-Browser-Setup.exe";
  ASSERT_TRUE(fs::write_file_atomic(file, changed, "changed").ok());
  auto st = verify_authenticode(file, thumbprint_of("publisher.der"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "A telepítő aláírása érvénytelen");
}
#endif

}  // namespace
}  // namespace velko::win
