// The Windows platform layer against the real system of the machine it runs on (under wine
// here): known folders, environment fallbacks, power and memory readings.

#include "platform/windows/windows_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unit/platform/windows_test_support.h"

namespace velko {
namespace {

using test::env;
using test::ScopedEnv;

std::filesystem::path p(const wchar_t* s) { return std::filesystem::path(s); }

TEST(WindowsProfileDirs, FollowTheKnownFoldersOfThisAccount) {
  // The system sets APPDATA and LOCALAPPDATA from the same known folders; they are the
  // independent record of where the two folders are.
  auto roaming = env(L"APPDATA");
  auto local = env(L"LOCALAPPDATA");
  ASSERT_TRUE(roaming && local);
  // If both folders were the same, the checks below could not tell a roaming path from a local
  // one.
  ASSERT_NE(*roaming, *local);

  WindowsPlatform platform;
  auto dirs = platform.profile_dirs();
  ASSERT_TRUE(dirs.ok()) << dirs.error().display();
  // Only the cache belongs under the local folder. Data, config and the WebView2 folder inside
  // data go under the roaming one.
  EXPECT_EQ(dirs->data.native(), *roaming + L"\\VELKO\\VELKO\\data");
  EXPECT_EQ(dirs->cache.native(), *local + L"\\VELKO\\VELKO\\cache");
  EXPECT_EQ(dirs->config.native(), *roaming + L"\\VELKO\\VELKO\\config");
  EXPECT_EQ(dirs->webview.native(), *roaming + L"\\VELKO\\VELKO\\data\\WebView2");
}

TEST(WindowsProfileDirs, AMissingKnownFolderIsTheStartUpError) {
  // Leaves out one folder at a time. Either gap fails the whole call, so the caller never gets a
  // partly filled set.
  const KNOWNFOLDERID* missing_cases[] = {&FOLDERID_LocalAppData, &FOLDERID_RoamingAppData};
  for (const KNOWNFOLDERID* missing : missing_cases) {
    auto folders = [missing](const KNOWNFOLDERID& id) -> std::optional<std::filesystem::path> {
      if (IsEqualGUID(id, *missing)) return std::nullopt;
      // Every other folder resolves, so the error can only come from the missing one.
      return p(L"C:\\Users\\t\\AppData\\X");
    };
    auto dirs = windows_profile_dirs(folders);
    ASSERT_FALSE(dirs.ok());
    EXPECT_EQ(dirs.error().display(), "Nem sikerült meghatározni a VELKO adatkönyvtárakat");
  }
}

TEST(WindowsDownloads, TheRealKnownFolder) {
  WindowsPlatform platform;
  std::filesystem::path dir = platform.default_downloads_dir();
  auto profile = env(L"USERPROFILE");
  ASSERT_TRUE(profile);
  // A fresh account keeps its Downloads folder in the profile folder.
  EXPECT_EQ(dir.native(), *profile + L"\\Downloads");
}

// The profile folder is asked for first, and Downloads only if that is known. When either is
// missing, the result is USERPROFILE plus "\Downloads", not the known profile folder: the third
// case expects `C:\Users\Env Space\Downloads` although `C:\Users\Known` was available. Without a
// usable USERPROFILE the path is empty.
TEST(WindowsDownloads, FallbackOrder) {
  // A high surrogate without its partner, so the string is not valid UTF-16. The cast builds it
  // from the number because a character literal cannot name a surrogate.
  const std::wstring kUnpaired(1, static_cast<wchar_t>(0xD800));
  struct Case {
    const char* name;
    bool profile_known;
    bool downloads_known;
    std::optional<std::wstring> userprofile;
    std::wstring expected;
    bool downloads_asked;
  };
  const Case cases[] = {
      {"both known folders", true, true, L"C:\\Users\\Env", L"D:\\Data\\Letöltések", true},
      {"no profile folder: Downloads never asked", false, true, L"C:\\Users\\Env", L"C:\\Users\\Env\\Downloads", false},
      {"no Downloads folder", true, false, L"C:\\Users\\Env Space", L"C:\\Users\\Env Space\\Downloads", true},
      {"no folders, no USERPROFILE", false, false, std::nullopt, L"", false},
      {"no folders, empty USERPROFILE", false, false, L"", L"", false},
      {"no folders, USERPROFILE not Unicode", false, false, L"C:\\Users\\" + kUnpaired, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // nullopt removes the variable while L"" asks for an empty value; both must end in an empty
    // path. The old value returns at the end of each round.
    ScopedEnv userprofile(L"USERPROFILE", c.userprofile);
    bool downloads_asked = false;
    auto folders = [&](const KNOWNFOLDERID& id) -> std::optional<std::filesystem::path> {
      if (IsEqualGUID(id, FOLDERID_Profile)) {
        if (c.profile_known) return p(L"C:\\Users\\Known");
        return std::nullopt;
      }
      if (IsEqualGUID(id, FOLDERID_Downloads)) {
        downloads_asked = true;
        if (c.downloads_known) return p(L"D:\\Data\\Letöltések");
        return std::nullopt;
      }
      // ADD_FAILURE and not FAIL, because FAIL returns without a value and this lambda has to
      // return one.
      ADD_FAILURE() << "unexpected known folder";
      return std::nullopt;
    };
    // The lookup refers to locals of this round, which are declared before the platform and so
    // outlive it. The starter only fills the first parameter; nothing is launched.
    WindowsPlatform platform(create_process_starter(), folders);
    EXPECT_EQ(platform.default_downloads_dir().native(), c.expected);
    EXPECT_EQ(downloads_asked, c.downloads_asked);
  }
}

TEST(WindowsBrowserProfiles, UserDataFoldersUnderLocalAppData) {
  WindowsPlatform platform;
  // The escaped bytes are an ellipsis in UTF-8. Both browsers share this text, which keeps the
  // variable's name instead of the real user folder.
  const std::string kDisplay = "%LOCALAPPDATA%\\\xE2\x80\xA6\\User Data";
  {
    ScopedEnv local(L"LOCALAPPDATA", L"C:\\Users\\Ödön\\AppData\\Local");
    auto chrome = platform.browser_profile_root("chrome");
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->user_data.native(), L"C:\\Users\\Ödön\\AppData\\Local\\Google\\Chrome\\User Data");
    EXPECT_EQ(chrome->display, kDisplay);
    auto edge = platform.browser_profile_root("edge");
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->user_data.native(), L"C:\\Users\\Ödön\\AppData\\Local\\Microsoft\\Edge\\User Data");
    EXPECT_EQ(edge->display, kDisplay);
    // An unknown name gives no value at all, and names are case-sensitive. A known browser without
    // the variable, below, is different: it gives a value whose path is empty.
    EXPECT_FALSE(platform.browser_profile_root("firefox"));
    EXPECT_FALSE(platform.browser_profile_root("Chrome"));
  }
  {
    // Without the variable there are no profiles, and the error still names the folder.
    ScopedEnv local(L"LOCALAPPDATA", std::nullopt);
    auto chrome = platform.browser_profile_root("chrome");
    ASSERT_TRUE(chrome);
    EXPECT_TRUE(chrome->user_data.empty());
    EXPECT_EQ(chrome->display, kDisplay);
  }
}

TEST(WindowsPower, ReadingRule) {
  struct Case {
    BYTE ac;
    BYTE saver;
    bool on_battery;
    bool battery_saver;
  };
  // For the first byte, 0 is battery, 1 is mains and 255 is unknown. Only 0 counts as running on
  // battery, so a machine that cannot tell is treated as plugged in. The saver flag is taken as it
  // is, whatever the power source.
  const Case cases[] = {
      {0, 0, true, false}, {0, 1, true, true},     {1, 0, false, false},
      {1, 1, false, true}, {255, 0, false, false}, {255, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ac=" << int(c.ac) << " saver=" << int(c.saver));
    PowerStatus st = power_status_from(c.ac, c.saver);
    EXPECT_EQ(st.on_battery, c.on_battery);
    EXPECT_EQ(st.battery_saver, c.battery_saver);
  }
}

TEST(WindowsPower, TheSystemReadingIsSane) {
  SYSTEM_POWER_STATUS raw{};
  ASSERT_TRUE(::GetSystemPowerStatus(&raw));
  EXPECT_TRUE(raw.ACLineStatus == 0 || raw.ACLineStatus == 1 || raw.ACLineStatus == 255) << int(raw.ACLineStatus);
  // The battery saver flag is read from the byte that this header calls Reserved1.
  EXPECT_TRUE(raw.Reserved1 == 0 || raw.Reserved1 == 1) << int(raw.Reserved1);
  WindowsPlatform platform;
  PowerStatus st = platform.power_status();
  EXPECT_EQ(st.on_battery, raw.ACLineStatus == 0);
  EXPECT_EQ(st.battery_saver, raw.Reserved1 == 1);
}

TEST(WindowsMemory, WorkingSetFollowsTouchedMemory) {
  WindowsPlatform platform;
  auto before = platform.resident_memory_bytes();
  ASSERT_TRUE(before);
  // The two bounds catch a wrong unit: 20 MiB reported in KiB would be 20480, far below 1048576.
  // The upper bound is computed in 64 bits because 4 << 30 does not fit in 32.
  EXPECT_GT(*before, 1u << 20);           // the test program itself
  EXPECT_LT(*before, uint64_t{4} << 30);  // and not more than a small program can hold
  constexpr size_t kBlock = 64u << 20;
  std::vector<char> block(kBlock);
  // Writes one byte in each 4096-byte step, 16384 writes in all, so the pages are really in use
  // and not just reserved.
  for (size_t i = 0; i < kBlock; i += 4096) block[i] = static_cast<char>(i);
  auto after = platform.resident_memory_bytes();
  ASSERT_TRUE(after);
  // Asks for half of the block, 32 MiB, because the system may take pages out of the working set
  // between the two readings.
  EXPECT_GE(*after, *before + kBlock / 2) << "64 MiB touched";
  // Reads the block after the second measurement, so it is still in use at that point. The
  // expected value is 0, the low byte of 4096.
  EXPECT_EQ(block[4096], static_cast<char>(4096));
}

TEST(WindowsExecutable, OwnPath) {
  WindowsPlatform platform;
  std::filesystem::path exe = platform.own_executable();
  EXPECT_TRUE(exe.is_absolute()) << exe.string();
  // Tied to the name of the test binary; renaming that target means changing this line too.
  EXPECT_EQ(exe.filename().native(), L"velko_platform_tests.exe");
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_regular_file(exe, ec));
}

}  // namespace
}  // namespace velko
