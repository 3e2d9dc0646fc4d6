// The release signing command, run as a publisher would: a new key, a signed package, and the
// browser's own check of the result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "base/fs.h"
#include "update/signature.h"

namespace velko::update {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the tool with the arguments (single-quoted for the shell: the test's paths have no quote).
ToolRun run_tool(const std::vector<std::string>& args) {
  std::string command = std::string("'") + VELKO_SIGN_TOOL + "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1";
  ToolRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(SignTool, KeyPairSignatureAndTheBrowsersCheck) {
  char tmpl[] = "/tmp/velko-sign-test-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::filesystem::path key = dir / "release.key";
  const std::filesystem::path package = dir / "VELKO-Browser-x86_64.AppImage";
  { std::ofstream(package, std::ios::binary) << std::string(300000, 'a') << "end"; }

  ToolRun gen = run_tool(std::vector<std::string>{"keygen", key.string()});
  ASSERT_EQ(gen.status, 0) << gen.out;
  ASSERT_EQ(gen.out.size(), 65u) << gen.out;  // the public key, 64 hex digits and a line feed
  auto pk = parse_public_key_hex(gen.out.substr(0, 64));
  ASSERT_TRUE(pk);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing key is never replaced.
  EXPECT_EQ(run_tool(std::vector<std::string>{"keygen", key.string()}).status, 1);
  EXPECT_EQ(gen.out.substr(0, 64), to_hex(public_key_of(*parse_secret_seed_hex(fs::read_file(key)->substr(0, 64)))));

  ToolRun sign = run_tool(std::vector<std::string>{"sign", key.string(), "0.2.0", package.string()});
  ASSERT_EQ(sign.status, 0) << sign.out;
  auto sig = fs::read_file(package.string() + ".sig");
  ASSERT_TRUE(sig.ok());
  ASSERT_EQ(sig->size(), 64u);
  const std::span<const unsigned char> sig_bytes(reinterpret_cast<const unsigned char*>(sig->data()), sig->size());
  EXPECT_TRUE(verify_package_signature(package, "0.2.0", sig_bytes, *pk).ok());
  EXPECT_FALSE(verify_package_signature(package, "0.2.1", sig_bytes, *pk).ok());

  EXPECT_EQ(run_tool(std::vector<std::string>{"verify", gen.out.substr(0, 64), "0.2.0", package.string()}).status, 0);
  ToolRun other = run_tool(std::vector<std::string>{"verify", gen.out.substr(0, 64), "0.3.0", package.string()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("A telepítő aláírása érvénytelen"), std::string::npos) << other.out;

  // Not SemVer, a missing package, a bad key file, wrong arguments.
  EXPECT_EQ(run_tool(std::vector<std::string>{"sign", key.string(), "v0.2.0", package.string()}).status, 1);
  EXPECT_EQ(run_tool(std::vector<std::string>{"sign", key.string(), "0.2.0", (dir / "none").string()}).status, 1);
  { std::ofstream(dir / "bad.key") << "xyz\n"; }
  EXPECT_EQ(run_tool(std::vector<std::string>{"sign", (dir / "bad.key").string(), "0.2.0", package.string()}).status,
            1);
  EXPECT_EQ(run_tool(std::vector<std::string>{"sign", key.string()}).status, 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velko::update
