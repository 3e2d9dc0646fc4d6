// Unpacking the per-user archive an update brings: real tar.xz files written with libarchive,
// including the entries a hostile archive would carry.
#include "update/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/fs.h"

namespace velko::update {
namespace {

// The folder name belongs to version 0.2.0. The last test compares it with archive_top_folder, so
// a change of the naming scheme shows up there.
constexpr const char* kTop = "velko-0.2.0-linux-x86_64";

// The tests fill this by position, so the order of the fields matters. A hard link needs its own
// flag because libarchive has no file type for it: it is an ordinary entry that also carries a
// link name.
struct Entry {
  std::string name;
  std::string body;
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string link;  // a symlink's target or a hard link's name
  bool hardlink = false;
};

Entry file(std::string name, std::string body, mode_t perm = 0644) {
  return {std::move(name), std::move(body), AE_IFREG, perm, "", false};
}
Entry folder(std::string name) { return {std::move(name), "", AE_IFDIR, 0755, "", false}; }

// A well-formed archive of version 0.2.0, as scripts/package lays it out.
std::vector<Entry> good_entries() {
  // Tests rely on these positions: entry 1 is the program, and index 3 is the place just after
  // VERSION where hostile entries are inserted.
  const std::string top = kTop;
  return {folder(top),
          file(top + "/velko", "#!/bin/sh\n", 0755),
          file(top + "/VERSION", "0.2.0\n"),
          folder(top + "/share"),
          folder(top + "/share/applications"),
          file(top + "/share/applications/velko.desktop", "[Desktop Entry]\n")};
}

// Returns void because ASSERT_ macros need that. A failed one leaves this function but not the
// calling test, which goes on with whatever was written.
void write_archive(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_xz(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
    // The header has to announce the exact number of bytes that follow, 6 for "0.2.0\n". Folders,
    // links and special files carry no data, so theirs is 0.
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardlink ? static_cast<la_int64_t>(e.body.size()) : 0);
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if (e.type == AE_IFREG && !e.body.empty()) archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the xz stream; until then the file is
  // incomplete.
  archive_write_close(a);
  archive_write_free(a);
}

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velko-unpack-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    package = root / "velko-update-linux-x86_64.tar.xz";
    // Only the parent folder is created, so a dest that exists after a refusal can only come from
    // the unpacking.
    dest = root / "lib" / "velko.new";
    std::filesystem::create_directories(root / "lib");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root, package, dest;
};

TEST_F(Unpack, AWellFormedArchiveLandsInTheNewFolderWithoutItsTopFolder) {
  write_archive(package, good_entries());
  // An earlier attempt's left-overs are replaced.
  std::filesystem::create_directories(dest / "stale");
  // The top folder is stripped on the way: the entry kTop/VERSION becomes dest/VERSION.
  auto st = unpack_update_archive(package, dest, kTop, "0.2.0");
  ASSERT_TRUE(st.ok()) << st.error().display();
  EXPECT_EQ(*fs::read_file(dest / "VERSION"), "0.2.0\n");
  EXPECT_EQ(*fs::read_file(dest / "share/applications/velko.desktop"), "[Desktop Entry]\n");
  EXPECT_FALSE(std::filesystem::exists(dest / "stale"));
  struct stat s {};
  ASSERT_EQ(::stat((dest / "velko").c_str(), &s), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits, which 0777 would hide.
  EXPECT_EQ(s.st_mode & 07777, 0755u);
}

TEST_F(Unpack, ModesLoseSetIdAndOthersWriteBits) {
  auto entries = good_entries();
  entries[1].perm = 06777;  // the program: setuid, setgid, world-writable
  entries.push_back(file(std::string(kTop) + "/LICENSE", "BSD", 0666));
  write_archive(package, entries);
  ASSERT_TRUE(unpack_update_archive(package, dest, kTop, "0.2.0").ok());
  struct stat s {};
  ASSERT_EQ(::stat((dest / "velko").c_str(), &s), 0);
  // From 06777 go 06000, the two set-id bits, and 022, the write bits of group and others, which
  // leaves 0755. In the same way 0666 becomes 0644 below.
  EXPECT_EQ(s.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((dest / "LICENSE").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0644u);
}

// Each hostile or broken archive is refused and leaves no folder behind; nothing is written
// outside the new folder.
TEST_F(Unpack, HostileArchivesAreRefusedWholeAndLeaveNothing) {
  const std::string top = kTop;
  struct Case {
    const char* name;
    std::vector<Entry> extra;
    // A part of the expected message, so that each archive is refused for its own reason and not
    // by some other check.
    const char* why;
  };
  // The link's own name is harmless and lies inside the top folder, so only its kind can get it
  // refused. The hard link below goes further: its type is that of a regular file, so a check of
  // the type alone would let it pass.
  Entry symlink{top + "/lib", "", AE_IFLNK, 0777, "/etc", false};
  Entry hardlink{top + "/passwd", "", AE_IFREG, 0644, "/etc/passwd", true};
  Entry fifo{top + "/pipe", "", AE_IFIFO, 0644, "", false};
  const Case cases[] = {
      {"absolute path", {file("/tmp/velko-unpack-escape", "x")}, "abszolút útvonal"},
      {"dot-dot inside", {file(top + "/../velko-unpack-escape", "x")}, "tiltott útvonal-elem"},
      {"dot-dot deeper", {file(top + "/share/../../escape", "x")}, "tiltott útvonal-elem"},
      {"dot component", {file(top + "/./velko2", "x")}, "tiltott útvonal-elem"},
      {"outside the top folder", {file("other/velko", "x")}, "a csomag mappáján kívüli bejegyzés"},
      {"another version's folder", {file("velko-0.1.9-linux-x86_64/velko", "x")}, "a csomag mappáján kívüli"},
      {"empty component", {file(top + "//velko2", "x")}, "üres útvonal-elem"},
      {"symbolic link", {symlink}, "hivatkozás"},
      {"hard link", {hardlink}, "hivatkozás"},
      {"special file", {fifo}, "nem fájl és nem mappa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = good_entries();
    // The hostile entry comes after some good ones: what was unpacked already goes too.
    entries.insert(entries.begin() + 3, c.extra.begin(), c.extra.end());
    write_archive(package, entries);
    auto st = unpack_update_archive(package, dest, kTop, "0.2.0");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().display().rfind("A csomag kicsomagolása sikertelen: ", 0), 0u) << st.error().display();
    EXPECT_NE(st.error().display().find(c.why), std::string::npos) << st.error().display();
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_FALSE(std::filesystem::exists("/tmp/velko-unpack-escape"));
    // Where the dot-dot names would land once the top folder is stripped:
    // dest/../velko-unpack-escape and dest/share/../../escape both resolve into lib, next to the
    // new folder.
    EXPECT_FALSE(std::filesystem::exists(root / "lib" / "velko-unpack-escape"));
    EXPECT_FALSE(std::filesystem::exists(root / "lib" / "escape"));
  }
}

TEST_F(Unpack, SizeAndCountLimitsHoldWhateverTheHeadersSay) {
  auto entries = good_entries();
  // The good files hold 10 + 6 + 16 = 32 bytes, so this brings the unpacked total to 5032: over
  // the 4096 allowed first and under the 6000 allowed last. Repeated letters compress to far less,
  // so a limit on the archive's own size would not trip.
  entries.push_back(file(std::string(kTop) + "/big", std::string(5000, 'x')));
  write_archive(package, entries);
  auto st = unpack_update_archive(package, dest, kTop, "0.2.0", UnpackLimits{.max_total_bytes = 4096});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().display().find("túl nagy"), std::string::npos) << st.error().display();
  EXPECT_FALSE(std::filesystem::exists(dest));

  // The archive has seven entries, the six good ones and the big file, against the four allowed
  // here.
  st = unpack_update_archive(package, dest, kTop, "0.2.0", UnpackLimits{.max_entries = 4});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().display().find("túl sok bejegyzés"), std::string::npos) << st.error().display();
  EXPECT_FALSE(std::filesystem::exists(dest));

  // The same archive passes once the limit fits, which shows that the refusals above came from the
  // limits.
  EXPECT_TRUE(unpack_update_archive(package, dest, kTop, "0.2.0", UnpackLimits{.max_total_bytes = 6000}).ok());
}

// The signed version names the folder and must be the one the archive says it holds.
TEST_F(Unpack, TheArchiveMustHoldTheProgramOfTheOfferedVersion) {
  const std::string top = kTop;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* why;
  };
  // Each case breaks one requirement and meets the ones checked before it. The folder named velko
  // has mode 0755, so testing the execute bits alone would accept it. In "another version" the top
  // folder's name is right and only the content of VERSION differs.
  const Case cases[] = {
      {"no program", {folder(top), file(top + "/VERSION", "0.2.0\n")}, "nincs futtatható velko"},
      {"program not executable",
       {file(top + "/velko", "x", 0644), file(top + "/VERSION", "0.2.0\n")},
       "nincs futtatható velko"},
      {"program is a folder", {folder(top + "/velko"), file(top + "/VERSION", "0.2.0\n")}, "nincs futtatható velko"},
      {"no VERSION", {file(top + "/velko", "x", 0755)}, "nincs VERSION fájl"},
      {"another version",
       {file(top + "/velko", "x", 0755), file(top + "/VERSION", "0.1.9\n")},
       "a csomag verziója (0.1.9) nem a felkínált (0.2.0)"},
      {"not an archive", {}, "a csomag nem nyitható meg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list stands for the case that is no archive at all. Passing it to write_archive
    // would produce a valid archive without entries, which is a different failure.
    if (c.entries.empty()) {
      ASSERT_TRUE(fs::write_file_atomic(package, "plain text, not xz", "test").ok());
    } else {
      write_archive(package, c.entries);
    }
    auto st = unpack_update_archive(package, dest, kTop, "0.2.0");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().display().find(c.why), std::string::npos) << st.error().display();
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
  // Ties the constant used throughout these tests to the name the updater itself derives from a
  // version.
  EXPECT_EQ(archive_top_folder("0.2.0"), kTop);
}

}  // namespace
}  // namespace velko::update
