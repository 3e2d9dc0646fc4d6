/*
 * Checks that the profile and download folders are worked out from environment variables and the
 * user-dirs file, and that the Linux platform object locates other browsers, reads its own process
 * and starts programs. The folder tests hand in a reader backed by a map, so the account running
 * them has no influence on the result. The download lookup and the detached start also work on
 * real files in a temporary folder.
 */
#include "platform/linux/linux_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/fs.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

// The returned reader keeps its own copy of the map, so it may outlive the argument. A missing
// name gives nullopt while a variable set to "" gives an empty string, two cases the folder rules
// have to handle separately.
EnvReader fake_env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(XdgProfileDirs, FollowsTheBaseDirectoryRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string data, cache, config;
  } cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/velko", "/home/u/.cache/velko", "/home/u/.config/velko"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_CONFIG_HOME", "/g"}},
       "/d/velko",
       "/c/velko",
       "/g/velko"},
      // Relative or empty XDG values are ignored in favour of the defaults.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", ""}},
       "/home/u/.local/share/velko",
       "/home/u/.cache/velko",
       "/home/u/.config/velko"},
      // Without a usable HOME, absolute XDG values still suffice.
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_CONFIG_HOME", "/g"}},
       "/d/velko",
       "/c/velko",
       "/g/velko"},
  };
  for (const auto& c : cases) {
    auto d = xdg_profile_dirs(fake_env(c.env));
    ASSERT_TRUE(d) << d.error().display();
    EXPECT_EQ(d->data, c.data);
    EXPECT_EQ(d->cache, c.cache);
    EXPECT_EQ(d->config, c.config);
    // The web view's folder sits inside the data folder, so XDG_DATA_HOME moves it too: /d gives
    // /d/velko/WebView2.
    EXPECT_EQ(d->webview, std::filesystem::path(c.data) / "WebView2");
  }
}

TEST(XdgProfileDirs, UnresolvableFolderIsTheStartupError) {
  // One folder without an answer fails the whole lookup. In the last row data and cache are given,
  // but config has neither an XDG value nor a usable HOME.
  for (auto env : std::vector<std::map<std::string, std::string>>{
           {}, {{"HOME", "relative"}}, {{"HOME", ""}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}}) {
    auto d = xdg_profile_dirs(fake_env(env));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().display(), "Nem sikerült meghatározni a VELKO adatkönyvtárakat");
  }
}

TEST(XdgDownloads, UserDirsFileThenHomeThenEmpty) {
  EXPECT_EQ(parse_user_dirs_download("# c\nXDG_DESKTOP_DIR=\"$HOME/Asztal\"\nXDG_DOWNLOAD_DIR=\"$HOME/Letöltések\"\n",
                                     "/home/u"),
            std::filesystem::path("/home/u/Letöltések"));
  EXPECT_EQ(parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"/data/dl\"", "/home/u"), std::filesystem::path("/data/dl"));
  EXPECT_EQ(parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"", "/h"), std::filesystem::path("/h/a\"b"));
  // An entry naming the home folder itself counts as no download folder.
  EXPECT_EQ(parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"$HOME/\"", "/h"), std::nullopt);
  EXPECT_EQ(parse_user_dirs_download("XDG_DOWNLOAD_DIR=relative", "/h"), std::nullopt);
  // $HOMEX is another variable, not $HOME followed by an X.
  EXPECT_EQ(parse_user_dirs_download("XDG_DOWNLOAD_DIR=\"$HOMEX/a\"", "/h"), std::nullopt);

  TempDir dir;
  auto home = dir.path().string();
  ASSERT_TRUE(fs::create_directories(dir.path() / ".config").ok());
  // The user-dirs file does not exist yet, so the default under HOME is returned, though this test
  // never creates that folder.
  EXPECT_EQ(xdg_downloads_dir(fake_env({{"HOME", home}})), dir.path() / "Downloads");
  ASSERT_TRUE(
      fs::write_file_atomic(dir.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Le\"\n", "").ok());
  EXPECT_EQ(xdg_downloads_dir(fake_env({{"HOME", home}})), dir.path() / "Le");
  EXPECT_EQ(xdg_downloads_dir(fake_env({})), std::filesystem::path());
}

TEST(LinuxPlatform, OtherBrowsersLiveUnderTheConfigFolder) {
  LinuxPlatform p(fake_env({{"HOME", "/home/u"}}));
  EXPECT_EQ(p.browser_profile_root("chrome")->user_data, "/home/u/.config/google-chrome");
  EXPECT_EQ(p.browser_profile_root("edge")->user_data, "/home/u/.config/microsoft-edge");
  EXPECT_FALSE(p.browser_profile_root("firefox"));
}

TEST(LinuxPlatform, ReadingsAreSane) {
  LinuxPlatform p;
  auto rss = p.resident_memory_bytes();
  ASSERT_TRUE(rss);
  // The wide bounds catch a wrong unit rather than a wrong amount: 20 MiB reported as 4 KiB pages
  // would be 5120, well under the 102400 required here.
  EXPECT_GT(*rss, 100u * 1024);
  EXPECT_LT(*rss, 4ull * 1024 * 1024 * 1024);
  EXPECT_TRUE(p.own_executable().filename().string().find("velko_platform_tests") != std::string::npos);
}

TEST(LinuxPlatform, StartDetachedRunsWithoutWaitingAndWithoutAShell) {
  TempDir dir;
  // After sh -c the script's further arguments start at $0, so this path becomes $0 and the marker
  // $1.
  auto go = dir.path() / "go";
  auto marker = dir.path() / "it ran; $(touch pwned)";
  LinuxPlatform p;
  // The child waits for a file this test creates only after start_detached returned: a
  // starter that waited for its child would never return. The marker path reaches the
  // program as one argument, so no shell ever interprets it.
  ASSERT_TRUE(p.start_detached({"/bin/sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done; : > \"$1\"", go.string(),
                                marker.string()})
                  .ok());
  ASSERT_TRUE(fs::write_file_atomic(go, "", "").ok());
  // At most 500 waits of 20 ms, about ten seconds, before the missing marker counts as a failure.
  for (int i = 0; i < 500 && !fs::metadata_readable(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::metadata_readable(marker));
  // A shell that expanded the marker's name would have run touch, leaving this file in the working
  // folder.
  EXPECT_FALSE(fs::metadata_readable(std::filesystem::current_path() / "pwned"));
  EXPECT_FALSE(fs::metadata_readable(dir.path() / "pwned"));
  EXPECT_FALSE(p.start_detached({}).ok());
}

}  // namespace
}  // namespace velko
