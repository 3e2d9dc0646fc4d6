/*
 * Runs start_core against a platform whose folders all sit under a temporary directory, then
 * checks the folders, the settings file, the log lines and the errors it leaves behind. The
 * in-process tests make the directory first, build the platform on its path, call start_core and
 * compare the outcome with the disk. The last test starts the built program through a shell
 * instead, since the exit status and the fatal lines exist only at process level.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "base/fs.h"
#include "base/log.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(std::filesystem::path root) : root_(std::move(root)) {}
  // When set, profile_dirs returns this error instead of the folders, so a test can reach the
  // failure that comes before anything is created.
  std::optional<Error> dirs_error;

  Result<ProfileDirs> profile_dirs() const override {
    if (dirs_error) return *dirs_error;
    return ProfileDirs{root_ / "data", root_ / "cache", root_ / "config", root_ / "data" / "WebView2"};
  }
  std::filesystem::path default_downloads_dir() const override { return root_ / "Letöltések"; }
  std::optional<BrowserProfileRoot> browser_profile_root(const std::string&) const override { return std::nullopt; }
  std::optional<uint64_t> resident_memory_bytes() const override { return 1; }
  PowerStatus power_status() const override { return {}; }
  Status reveal_file(const std::filesystem::path&) override { return {}; }
  std::filesystem::path own_executable() const override { return "velko"; }
  Status start_detached(const std::vector<std::string>&) override { return {}; }

 private:
  std::filesystem::path root_;
};

struct Logs {
  Logs() {
    // The sink holds a pointer to this object, so the object must not move, and the destructor has
    // to clear the sink before lines is gone.
    log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~Logs() { log::set_sink({}); }
  std::vector<std::string> lines;
};

TEST(Startup, FirstRunCreatesFoldersAndCompleteSettings) {
  TempDir dir;
  FakePlatform platform(dir.path());
  Logs logs;
  auto core = start_core(platform);
  ASSERT_TRUE(core) << core.error().display();
  for (auto sub : {"data", "cache", "config", "data/WebView2"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / sub)) << sub;
  }
  auto text = fs::read_file(dir.path() / "config" / "settings.json");
  ASSERT_TRUE(text);
  // Comparing with the serializer's own output catches a missing key or a change of layout, not
  // just a wrong value.
  EXPECT_EQ(*text, settings_to_pretty_json(new_settings((dir.path() / "Letöltések").string())));
  EXPECT_STREQ(std::getenv("WEBVIEW2_USER_DATA_FOLDER"), (dir.path() / "data" / "WebView2").c_str());
  // The count is exact, so an additional warning on a normal first run fails the test.
  ASSERT_EQ(logs.lines.size(), 2u);
  EXPECT_NE(logs.lines[0].find("INFO  velko: VELKO indul…"), std::string::npos);
  EXPECT_NE(logs.lines[1].find("WebView2 user-data mappa beállítva path="), std::string::npos);
}

TEST(Startup, UnparsableSettingsStayUntouched) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directories(dir.path() / "config").ok());
  auto path = dir.path() / "config" / "settings.json";
  ASSERT_TRUE(fs::write_file_atomic(path, "{ nem json", "").ok());
  FakePlatform platform(dir.path());
  Logs logs;
  auto core = start_core(platform);
  ASSERT_TRUE(core);
  // The defaults are used in memory only; the next check shows that the broken file keeps its
  // bytes.
  EXPECT_EQ(core->settings, new_settings((dir.path() / "Letöltések").string()));
  EXPECT_EQ(*fs::read_file(path), "{ nem json");
}

TEST(Startup, FolderErrorsAreFatal) {
  TempDir dir;
  FakePlatform unresolved(dir.path());
  unresolved.dirs_error = Error("Nem sikerült meghatározni a VELKO adatkönyvtárakat");
  auto a = start_core(unresolved);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(), "Nem sikerült meghatározni a VELKO adatkönyvtárakat");

  // A file where the cache folder should be.
  ASSERT_TRUE(fs::write_file_atomic(dir.path() / "cache", "", "").ok());
  // The plain file named cache blocks the second folder, and the checks below thereby pin the
  // creation order: data, cache, config.
  FakePlatform blocked(dir.path());
  auto b = start_core(blocked);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().context(), "Könyvtár létrehozása sikertelen: " + (dir.path() / "cache").string());
  EXPECT_EQ(b.error().causes().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data"));  // created before the failure
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));     // never reached
}

// The real program with no usable home: the fatal lines and exit code 1.
TEST(Startup, FatalRunOfTheProgramExitsOne) {
  // Clearing the environment removes HOME, and 2>&1 is needed because popen reads standard output
  // only.
  std::string cmd = "env -i NO_COLOR=1 " VELKO_BIN_DIR "/velko 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  // WEXITSTATUS has a meaning only after a normal exit, so a death by signal must stop the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(out.find("INFO  velko: VELKO indul…"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR velko: VELKO fatal hiba error=\"Nem sikerült meghatározni a VELKO adatkönyvtárakat\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nVELKO fatal hiba: Nem sikerült meghatározni a VELKO adatkönyvtárakat\n"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace velko
