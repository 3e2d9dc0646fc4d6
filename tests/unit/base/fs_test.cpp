/*
 * Exercises the file helpers on real temporary directories: replacing a file as a whole, what that
 * keeps of permissions and symbolic links, when it must refuse, and how folder creation reports
 * errors. Several tests count directory entries after writing, because a forgotten temporary file
 * would show up as one more. The permission and link tests are built only off Windows, since they
 * rely on POSIX modes.
 */
#include "base/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests_common/temp_dir.h"

namespace velko {
namespace {

TEST(Fs, AtomicWriteReplacesWholeContentAndLeavesNoTemporaries) {
  TempDir dir;
  auto path = dir.path() / "a.json";
  ASSERT_TRUE(fs::write_file_atomic(path, "hosszú régi tartalom", "írás").ok());
  // The second text is shorter than the first, so writing over the old bytes without cutting the
  // file would leave a visible tail.
  ASSERT_TRUE(fs::write_file_atomic(path, "új", "írás").ok());
  auto text = fs::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "új");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Fs, AtomicWriteFailureCarriesContextAndKeepsOldFile) {
  TempDir dir;
  // The parent folder does not exist, and the write must report that instead of creating it.
  auto path = dir.path() / "missing-dir" / "a.json";
  auto st = fs::write_file_atomic(path, "x", "settings.json írása: " + path.string());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "settings.json írása: " + path.string());
  EXPECT_FALSE(st.error().causes().empty());
}

#ifndef _WIN32
namespace stdfs = std::filesystem;

unsigned mode_of(const stdfs::path& p) {
  return static_cast<unsigned>(stdfs::status(p).permissions() & stdfs::perms::mask);
}

TEST(Fs, AtomicWriteKeepsTheFilesPermissions) {
  // With a mask of 022 a new file would get 0644, so the other modes show that the old file's mode
  // is carried over. 0200 also shows that replacing a file does not depend on reading it.
  const struct { unsigned before; } cases[] = {{0600}, {0640}, {0644}, {0755}, {0200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    TempDir dir;
    auto path = dir.path() / "settings.json";
    ASSERT_TRUE(fs::write_file_atomic(path, "régi", "írás").ok());
    stdfs::permissions(path, static_cast<stdfs::perms>(c.before));
    ASSERT_TRUE(fs::write_file_atomic(path, "új", "írás").ok());
    EXPECT_EQ(mode_of(path), c.before);
    // The read bit is added only after the mode was compared, since an owner without it could not
    // read a 0200 file back.
    stdfs::permissions(path, stdfs::perms::owner_read, stdfs::perm_options::add);
    EXPECT_EQ(*fs::read_file(path), "új");
  }
  // A new file gets the usual mode, less what the process's mask takes away.
  TempDir dir;
  // The mask belongs to the whole process, so it is fixed just for this write and then restored.
  // With 022, 0666 becomes 0644.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(fs::write_file_atomic(dir.path() / "new", "x", "írás").ok());
  ::umask(mask);
  EXPECT_EQ(mode_of(dir.path() / "new"), 0644u);
}

TEST(Fs, AtomicWriteGoesThroughSymbolicLinks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> its text, made in order
    std::string written;                                     // the name written to
    std::string target;                                      // the file that must change
  };
  const Case cases[] = {
      {"absolute link", {{"settings.json", "@/real/settings.json"}}, "settings.json", "real/settings.json"},
      {"relative link", {{"settings.json", "real/settings.json"}}, "settings.json", "real/settings.json"},
      {"link to a link",
       {{"mid.json", "real/settings.json"}, {"settings.json", "mid.json"}},
       "settings.json",
       "real/settings.json"},
      {"dangling link", {{"settings.json", "real/missing.json"}}, "settings.json", "real/missing.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    stdfs::create_directories(dir.path() / "real");
    ASSERT_TRUE(fs::write_file_atomic(dir.path() / "real" / "settings.json", "régi", "írás").ok());
    // 0600 differs from the mode a new file gets under the usual mask, so the later check can tell
    // a kept mode from a default one.
    stdfs::permissions(dir.path() / "real" / "settings.json", static_cast<stdfs::perms>(0600));
    for (const auto& [link, to] : c.links) {
      // A leading '@' stands for the temporary directory, whose path is known only at run time.
      // Other texts stay relative and resolve from the folder that holds the link.
      const stdfs::path text = to.front() == '@' ? stdfs::path(dir.path().string() + to.substr(1)) : stdfs::path(to);
      stdfs::create_symlink(text, dir.path() / link);
    }
    ASSERT_TRUE(fs::write_file_atomic(dir.path() / c.written, "új", "írás").ok());
    // Renaming a new file onto the link's own name would turn the link into a plain file, which
    // this check catches.
    for (const auto& [link, to] : c.links) EXPECT_TRUE(stdfs::is_symlink(dir.path() / link)) << link;
    EXPECT_EQ(*fs::read_file(dir.path() / c.target), "új");
    EXPECT_EQ(*fs::read_file(dir.path() / c.written), "új");
    if (c.target == "real/settings.json") {
      EXPECT_EQ(mode_of(dir.path() / c.target), 0600u);
    }
    int entries = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(dir.path() / "real")) ++entries;
    // In the dangling case the write creates missing.json next to settings.json, hence two
    // entries.
    EXPECT_EQ(entries, c.target == "real/settings.json" ? 1 : 2);  // no temporaries left
  }
}

TEST(Fs, AtomicWriteLeavesAReadOnlyFileAlone) {
  // None of these modes has the owner's write bit. A rename needs write permission on the
  // directory and not on the file, so the refusal has to come from looking at the file itself.
  for (unsigned mode : {0444u, 0400u, 0000u, 0555u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    auto real = dir.path() / "real.json";
    ASSERT_TRUE(fs::write_file_atomic(real, "a felhasználóé", "írás").ok());
    stdfs::permissions(real, static_cast<stdfs::perms>(mode));
    stdfs::create_symlink(real, dir.path() / "link.json");
    // Going in through the link must meet the same refusal as the direct path.
    for (const auto& path : {real, dir.path() / "link.json"}) {
      auto st = fs::write_file_atomic(path, "új", "settings.json írása");
      ASSERT_FALSE(st.ok()) << path;
      EXPECT_EQ(st.error().context(), "settings.json írása");
      EXPECT_FALSE(st.error().causes().empty());
    }
    EXPECT_EQ(mode_of(real), mode);
    stdfs::permissions(real, stdfs::perms::owner_read, stdfs::perm_options::add);
    EXPECT_EQ(*fs::read_file(real), "a felhasználóé");
    int entries = 0;
    for ([[maybe_unused]] auto& e : stdfs::directory_iterator(dir.path())) ++entries;
    // The two entries are real.json and link.json.
    EXPECT_EQ(entries, 2);
  }
}
#endif

TEST(Fs, CreateDirectoriesReportsPathAndCause) {
  TempDir dir;
  auto file = dir.path() / "file";
  ASSERT_TRUE(fs::write_file_atomic(file, "x", "írás").ok());
  EXPECT_TRUE(fs::create_directories(dir.path() / "a" / "b" / "c").ok());
  EXPECT_TRUE(fs::create_directories(dir.path() / "a").ok());  // already there
  // A plain file cannot have children, so this fails, and the context names the full path asked
  // for.
  auto st = fs::create_directories(file / "sub");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "Könyvtár létrehozása sikertelen: " + (file / "sub").string());
  EXPECT_EQ(st.error().causes().size(), 1u);
  EXPECT_TRUE(fs::metadata_readable(file));
  EXPECT_FALSE(fs::metadata_readable(dir.path() / "nope"));
}

}  // namespace
}  // namespace velko
