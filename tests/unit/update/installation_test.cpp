/*
 * Checks how an executable path, an optional AppImage path and the files beside the executable
 * decide which kind of install an update replaces, and how the previous version's folder is
 * removed. Each test starts from a fresh temporary tree shaped like a per-user archive install. It
 * then alters parts of that tree and asks again, so file types and permissions are real ones.
 */
#include "update/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "loopback.h"

namespace velko::update {
namespace {

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velko-installation-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    root = ::mkdtemp(tmpl);
    dir = root / ".local" / "lib" / "velko";
    std::filesystem::create_directories(dir);
    for (const char* name : {"velko", "VERSION", "uninstall.sh"}) std::ofstream(dir / name) << "x";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root, dir;
};

TEST_F(Installed, WhatAnUpdateReplacesDependsOnHowTheBrowserWasInstalled) {
  const auto exe = dir / "velko";
  auto found = detect_installation(exe, std::nullopt);
  EXPECT_EQ(found.kind, InstallKind::UserArchive);
  EXPECT_EQ(found.location, dir);

  // The APPIMAGE variable wins: the image is what an update replaces.
  found = detect_installation(exe, std::string("/home/a/VELKO.AppImage"));
  EXPECT_EQ(found.kind, InstallKind::AppImage);
  EXPECT_EQ(found.location, "/home/a/VELKO.AppImage");
  // An empty string counts as no AppImage at all, just like nullopt.
  EXPECT_EQ(detect_installation(exe, std::string()).kind, InstallKind::UserArchive);

  // The Debian package's program, and a build folder, are not the archive's layout.
  EXPECT_EQ(detect_installation("/usr/bin/velko", std::nullopt).kind, InstallKind::System);
  EXPECT_EQ(detect_installation("/usr/bin/velko", std::nullopt).location, "/usr/bin/velko");
  // One marker is broken at a time: uninstall.sh is put back before VERSION becomes a folder, so
  // the second System result can only come from VERSION.
  std::filesystem::remove(dir / "uninstall.sh");
  EXPECT_EQ(detect_installation(exe, std::nullopt).kind, InstallKind::System);
  std::ofstream(dir / "uninstall.sh") << "x";
  std::filesystem::remove(dir / "VERSION");
  std::filesystem::create_directory(dir / "VERSION");  // not a file
  EXPECT_EQ(detect_installation(exe, std::nullopt).kind, InstallKind::System);
}

TEST_F(Installed, AFolderTheUserCannotReplaceIsASystemInstall) {
  // The install folder itself stays writable; its parent is locked, because the staged and
  // previous folders are siblings created there.
  ASSERT_EQ(::chmod(dir.parent_path().c_str(), 0555), 0);
  const bool root_user = ::access(dir.parent_path().c_str(), W_OK) == 0;
  // The result is stored and the mode restored before the skip or the check, since GTEST_SKIP
  // returns at once and TearDown cannot delete entries from a read-only folder.
  const auto kind = detect_installation(dir / "velko", std::nullopt).kind;
  ::chmod(dir.parent_path().c_str(), 0755);
  if (root_user) GTEST_SKIP() << "running as root: every folder is writable";
  EXPECT_EQ(kind, InstallKind::System);
}

TEST_F(Installed, TheNewVersionRemovesThePreviousFolderOnce) {
  EXPECT_EQ(staged_folder(dir), root / ".local/lib/velko.new");
  EXPECT_EQ(previous_folder(dir), root / ".local/lib/velko.old");
  const auto old = previous_folder(dir);
  // Nested content shows that the removal is recursive.
  std::filesystem::create_directories(old / "share" / "icons");
  std::ofstream(old / "velko") << "old";
  testing::LogCapture log;
  retire_previous_install(dir);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(dir / "velko"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("INFO  velko_update: Frissítés kész: az előző verzió mappája törölve", 0), 0u)
      << log.lines()[0];
  // Nothing to remove: nothing said.
  retire_previous_install(dir);
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace velko::update
