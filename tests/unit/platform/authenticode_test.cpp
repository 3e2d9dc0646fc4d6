// The Windows package check: WinVerifyTrust must refuse what carries no valid signature, and
// the pinned publisher's thumbprint must parse as certificate viewers show it.

#include "platform/windows/authenticode.h"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(verifier.verify("https://127.0.0.1/x.msi", file).ok());
  }
}

TEST(Authenticode, NoPinnedPublisherAcceptsNothing) {
  AuthenticodePackageVerifier verifier(std::nullopt);
  auto st = verifier.verify("https://127.0.0.1/x.msi", WindowsPlatform().own_executable());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "A telepítő aláírása nem ellenőrizhető");
}

}  // namespace
}  // namespace velko::win
