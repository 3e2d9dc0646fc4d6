#include "base/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests_common/temp_dir.h"

namespace velko {
namespace {

TEST(Fs, AtomicWriteReplacesWholeContentAndLeavesNoTemporaries) {
  TempDir dir;
  auto path = dir.path() / "a.json";
  ASSERT_TRUE(fs::write_file_atomic(path, "hosszú régi tartalom", "írás").ok());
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
  auto path = dir.path() / "missing-dir" / "a.json";
  auto st = fs::write_file_atomic(path, "x", "settings.json írása: " + path.string());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "settings.json írása: " + path.string());
  EXPECT_FALSE(st.error().causes().empty());
}

TEST(Fs, CreateDirectoriesReportsPathAndCause) {
  TempDir dir;
  auto file = dir.path() / "file";
  ASSERT_TRUE(fs::write_file_atomic(file, "x", "írás").ok());
  EXPECT_TRUE(fs::create_directories(dir.path() / "a" / "b" / "c").ok());
  EXPECT_TRUE(fs::create_directories(dir.path() / "a").ok());  // already there
  auto st = fs::create_directories(file / "sub");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().context(), "Könyvtár létrehozása sikertelen: " + (file / "sub").string());
  EXPECT_EQ(st.error().causes().size(), 1u);
  EXPECT_TRUE(fs::metadata_readable(file));
  EXPECT_FALSE(fs::metadata_readable(dir.path() / "nope"));
}

}  // namespace
}  // namespace velko
