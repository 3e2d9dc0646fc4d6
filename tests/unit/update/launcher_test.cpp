#include "update/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/fs.h"
#include "platform/linux/linux_platform.h"
#include "stand_in_browser.h"

namespace velko::update {
namespace {

using stand_in::end_browser;
using stand_in::start_browser;
using stand_in::wait_until;

using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/velko-launcher-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A failed read yields a placeholder, so a comparison fails with readable text instead of
// dereferencing an error result.
std::string read(const std::filesystem::path& p) {
  auto r = fs::read_file(p);
  return r.ok() ? *r : "(unreadable)";
}

// Records what would be started; the real start is the platform's business.
class RecordingPlatform final : public Platform {
 public:
  Result<ProfileDirs> profile_dirs() const override { return Error("unused"); }
  std::filesystem::path default_downloads_dir() const override { return {}; }
  std::optional<BrowserProfileRoot> browser_profile_root(const std::string&) const override { return std::nullopt; }
  std::optional<uint64_t> resident_memory_bytes() const override { return std::nullopt; }
  PowerStatus power_status() const override { return {}; }
  Status reveal_file(const std::filesystem::path&) override { return Error("unused"); }
  // This fixed path is what update_target falls back to when there is no AppImage path.
  std::filesystem::path own_executable() const override { return "/opt/velko/velko"; }

  Status start_detached(const std::vector<std::string>& argv) override {
    // The call is recorded before the failure switch is looked at, so a start that fails still
    // counts in started.
    started.push_back(argv);
    // The nested error gives display() two levels to join with a colon: the message first, then
    // its cause.
    if (fail) return Error("Folyamat indítása sikertelen", Error("No such file or directory (os error 2)"));
    return {};
  }
  std::vector<std::vector<std::string>> started;
  bool fail = false;
};

TEST(WindowsLauncher, ScriptIsWrittenByteForByte) {
  // Double quotes are dropped from the paths, so Kis "Anna" becomes Kis Anna and each path stays
  // inside a single pair of quotes in the script.
  const std::string script =
      windows_launcher_script("C:\\Users\\Kis \"Anna\"\\AppData\\Local\\velko\\cache\\updates\\VELKO-Browser-Setup.msi",
                              "C:\\Users\\Kis \"Anna\"\\AppData\\Local\\velko\\cache\\updates\\velko-update.log",
                              "C:\\Program Files\\VELKO\\velko.exe");
  // Every line ends in CRLF and accented letters are spelled as UTF-8 bytes. A hex escape swallows
  // all hex digits that follow it, so a text edit must not put a letter from a to f or a digit
  // straight after one. RC keeps the msiexec exit code before later commands can change it; 0 and
  // 3010 both start the browser, other codes start nothing. The script deletes itself through
  // %~f0, its own full path.
  const std::string expected =
      "@echo off\r\n"
      "setlocal\r\n"
      "rem VELKO auto-updater \xE2\x80\x94 elindul, miut\xC3\xA1n a r\xC3\xA9gi velko.exe kil\xC3\xA9p\r\n"
      "timeout /t 2 /nobreak >nul\r\n"
      "msiexec /i \"C:\\Users\\Kis Anna\\AppData\\Local\\velko\\cache\\updates\\VELKO-Browser-Setup.msi\" /passive "
      "/norestart /L*V \"C:\\Users\\Kis Anna\\AppData\\Local\\velko\\cache\\updates\\velko-update.log\"\r\n"
      "set RC=%ERRORLEVEL%\r\n"
      "if \"%RC%\"==\"0\" (\r\n"
      "start \"\" \"C:\\Program Files\\VELKO\\velko.exe\"\r\n"
      ") else if \"%RC%\"==\"3010\" (\r\n"
      "start \"\" \"C:\\Program Files\\VELKO\\velko.exe\"\r\n"
      ")\r\n"
      "del \"%~f0\" >nul 2>&1\r\n"
      "endlocal\r\n";
  EXPECT_EQ(script, expected);
  EXPECT_EQ(strip_double_quotes("\"a\"b\"\""), "ab");
  EXPECT_EQ(strip_double_quotes("no quotes"), "no quotes");
}

TEST(WindowsLauncher, WritesTheScriptNextToThePackageAndStartsCmd) {
  TempDir dir;
  // Quotes are legal in folder names here, which lets the test tell the path used on disk from the
  // path written into the script.
  const std::filesystem::path folder = dir.path() / "cache \"q\"" / "updates";
  std::filesystem::create_directories(folder);
  const std::filesystem::path msi = folder / "VELKO-Browser-Setup.msi";
  // A script left from an earlier attempt has to be overwritten entirely, not appended to.
  const std::filesystem::path script = folder / "velko-update-launcher.cmd";
  { std::ofstream(script) << "old script"; }

  RecordingPlatform platform;
  ASSERT_TRUE(launch_windows_installer(platform, msi, "/opt/velko/velko.exe").ok());
  EXPECT_EQ(read(script),
            windows_launcher_script(msi.string(), (folder / "velko-update.log").string(), "/opt/velko/velko.exe"));
  EXPECT_EQ(read(script).find("\"q\""), std::string::npos);
  ASSERT_EQ(platform.started.size(), 1u);
  // The argument keeps the quotes in the folder name, because it must name the file that was
  // really written; only the script's text has them stripped.
  EXPECT_EQ(platform.started[0], (std::vector<std::string>{"cmd.exe", "/c", script.string()}));
}

TEST(Launcher, FailuresNameTheirStep) {
  TempDir dir;
  RecordingPlatform platform;

  // A bare file name has an empty parent path, so there is no folder for the script and the launch
  // stops before writing or starting anything.
  auto r = launch_windows_installer(platform, "VELKO-Browser-Setup.msi", "velko.exe");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "MSI útvonalnak nincs szülő mappája: VELKO-Browser-Setup.msi");
  r = launch_linux_installer(platform, "VELKO-Browser-x86_64.AppImage", "/proc/self/exe", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Telepítő útvonalnak nincs szülő mappája: VELKO-Browser-x86_64.AppImage");

  // The folder is gone, so the script cannot be written.
  const std::filesystem::path gone = dir.path() / "gone" / "VELKO-Browser-Setup.msi";
  r = launch_windows_installer(platform, gone, "velko.exe");
  ASSERT_FALSE(r.ok());
  // Only the outer message is compared here, which leaves the underlying cause of the failed write
  // out of the expectation.
  EXPECT_EQ(r.error().context(),
            "Updater script írása: " + (dir.path() / "gone" / "velko-update-launcher.cmd").string());

  const std::filesystem::path msi = dir.path() / "VELKO-Browser-Setup.msi";
  platform.fail = true;
  // The folder exists this time, so writing succeeds and the start is what fails. The display then
  // chains three parts: the launcher's step, the platform's message and its cause.
  r = launch_windows_installer(platform, msi, "velko.exe");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Updater script indítása: " + (dir.path() / "velko-update-launcher.cmd").string() +
                                     ": Folyamat indítása sikertelen: No such file or directory (os error 2)");

  // The AppImage to replace must exist as a file.
  platform.fail = false;
  r = launch_linux_installer(platform, dir.path() / "VELKO-Browser-x86_64.AppImage", dir.path() / "absent", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "A lecserélendő AppImage nem található: " + (dir.path() / "absent").string());
  EXPECT_TRUE(platform.started.size() == 1u);  // only the failed start above
}

TEST(LinuxLauncher, TheAppImageIsReplacedRatherThanTheExecutableInsideIt) {
  RecordingPlatform platform;
  // A non-empty AppImage path wins; an empty one is treated like a missing one and gives the
  // platform's own executable.
  EXPECT_EQ(update_target(platform, std::string("/home/u/Apps/VELKO.AppImage")), "/home/u/Apps/VELKO.AppImage");
  EXPECT_EQ(update_target(platform, std::string()), "/opt/velko/velko");
  EXPECT_EQ(update_target(platform, std::nullopt), "/opt/velko/velko");
}

TEST(LinuxLauncher, PathsArePassedAsArgumentsWithTheTargetsMode) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "updates";
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = dir.path() / "VELKO.AppImage";
  { std::ofstream(target) << "old"; }
  // This mode should reach the script as the octal text 750, without a leading zero.
  std::filesystem::permissions(target, std::filesystem::perms(0750));
  std::filesystem::create_symlink(target, dir.path() / "link.AppImage");

  RecordingPlatform platform;
  // The package file is never created: launching only needs its folder, as copying is left to the
  // script. The process id 4242 is just passed on as text, since the recording platform runs
  // nothing.
  ASSERT_TRUE(
      launch_linux_installer(platform, folder / "VELKO-Browser-x86_64.AppImage", dir.path() / "link.AppImage", 4242)
          .ok());
  const std::filesystem::path script = folder / "velko-update-launcher.sh";
  // The script text is the same for every launch because linux_launcher_script takes no paths;
  // they travel as separate arguments, so the shell does not parse them as code.
  EXPECT_EQ(read(script), linux_launcher_script());
  ASSERT_EQ(platform.started.size(), 1u);
  // The link is resolved: the file behind it is replaced, the link keeps pointing at it.
  EXPECT_EQ(
      platform.started[0],
      (std::vector<std::string>{"/bin/sh", script.string(), "4242", (folder / "VELKO-Browser-x86_64.AppImage").string(),
                                target.string(), "750", (folder / "velko-update.log").string()}));
}

// The real script, run by the real platform, in folders whose names would break or abuse a
// script that spliced them into its text.
class LinuxLauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the shell ever evaluated this name, touch would create INJECTED or INJECTED2 in the
    // working directory, which the run test looks for at its end.
    home = dir.path() / "app \"dir\" $(touch INJECTED) `touch INJECTED2`; x";
    // The single quotes, backslash and $HOME would be changed or would break the command if the
    // path were pasted into shell text.
    cache = dir.path() / "cache 'q' \\ $HOME" / "updates";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(cache);
    target = home / "VELKO Browser.AppImage";
    package = cache / "VELKO-Browser-x86_64.AppImage";
    // The marker lies directly in the temporary folder, whose name has no single quote, so quoting
    // it that way in the new browser's script is enough.
    marker = dir.path() / "restarted";
    { std::ofstream(target) << "old browser"; }
    // The package is written without execute permission, so the restart works only if the
    // installed file takes over this mode from the old one.
    std::filesystem::permissions(target, std::filesystem::perms(0751));
    // The "new browser" records that it was started.
    new_browser = "#!/bin/sh\nprintf started > '" + marker.string() + "'\n";
    { std::ofstream(package) << new_browser; }
  }

  std::vector<std::string> folder_names(const std::filesystem::path& p) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  std::filesystem::path home, cache, target, package, marker;
  std::string new_browser;
  LinuxPlatform platform;
};

TEST_F(LinuxLauncherRun, WaitsForTheBrowserReplacesItKeepingTheModeRestartsAndDeletesItself) {
  const pid_t browser = start_browser();
  ASSERT_TRUE(launch_linux_installer(platform, package, target, browser).ok());
  const std::filesystem::path script = cache / "velko-update-launcher.sh";

  // While the browser runs nothing is touched.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(read(target), "old browser");
  EXPECT_TRUE(std::filesystem::exists(script));
  end_browser(browser);

  // The marker proves the new file was executed, not merely copied. If it never appears, the
  // updater's log is printed with the failure.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(marker); })) << read(cache / "velko-update.log");
  // The script may still be finishing when the marker shows up, so its removal is awaited
  // separately before the folders are listed.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(script); }));
  EXPECT_EQ(read(marker), "started");
  EXPECT_EQ(read(target), new_browser);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits, including setuid, setgid and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(folder_names(home), (std::vector<std::string>{"VELKO Browser.AppImage"}));  // nothing staged left
  // The package is still there after the install, so it was copied rather than moved; of the
  // launcher's own files only the log remains.
  EXPECT_EQ(folder_names(cache), (std::vector<std::string>{"VELKO-Browser-x86_64.AppImage", "velko-update.log"}));
  EXPECT_NE(read(cache / "velko-update.log").find("installed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("INJECTED"));
  EXPECT_FALSE(std::filesystem::exists("INJECTED2"));
}

TEST_F(LinuxLauncherRun, AFailedInstallLeavesTheOldBrowserAndStartsNothing) {
  const pid_t browser = start_browser();
  ASSERT_TRUE(launch_linux_installer(platform, package, target, browser).ok());
  // The order matters: the script is already started but still waiting for the browser, so the
  // package vanishes after a successful launch and before the copy.
  std::filesystem::remove(package);  // the copy will fail
  end_browser(browser);
  const std::filesystem::path script = cache / "velko-update-launcher.sh";
  // With no restart to wait for, the script's own deletion is the sign that it has finished, and
  // the checks below depend on that.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(script); }));
  EXPECT_NE(read(cache / "velko-update.log").find("failed"), std::string::npos);
  EXPECT_EQ(read(target), "old browser");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A partly staged copy beside the target would show up here as a second name.
  EXPECT_EQ(folder_names(home), (std::vector<std::string>{"VELKO Browser.AppImage"}));
}

}  // namespace
}  // namespace velko::update
