// The per-user install's hand-over script, run for real with /bin/sh on folders in /tmp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/fs.h"
#include "platform/linux/linux_platform.h"
#include "stand_in_browser.h"
#include "update/launcher.h"

namespace velko::update {
namespace {

using stand_in::end_browser;
using stand_in::start_browser;
using stand_in::wait_until;

using namespace std::chrono_literals;

// Returns a marker text instead of failing, so a comparison with a missing file reports a plain
// mismatch and log() can be streamed into a failure message before any log exists.
std::string read(const std::filesystem::path& p) {
  auto r = fs::read_file(p);
  return r.ok() ? *r : "(unreadable)";
}

// Gives each test its own folder tree with an installed version "old" and a staged version "new".
// The previous folder and the work folder are left absent, so launch_linux_swap has to cope
// without the latter. The program that gets started writes its version name to the marker, which
// is how a test learns both that a start happened and which version it was.
class SwapRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velko-swap-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    // Names a shell would misread if they were ever part of the script's text.
    lib = root / "lib $(touch INJECTED) \"q\"";
    installed = lib / "velko";
    staged = lib / "velko.new";
    previous = lib / "velko.old";
    work = root / "cache" / "updates";
    marker = root / "started";
    make_version(installed, "old");
    make_version(staged, "new");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A version folder whose program records which version started.
  void make_version(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    // The stream below lives in its own block so that the program is flushed and closed before
    // anything runs it: Linux refuses to execute a file that is still open for writing.
    const auto program = dir / "velko";
    { std::ofstream(program) << "#!/bin/sh\nprintf " << name << " > '" << marker.string() << "'\n"; }
    ::chmod(program.c_str(), 0755);
    { std::ofstream(dir / "VERSION") << name << "\n"; }
  }
  // The script is expected to remove itself at its end, so the tests poll for this path to vanish
  // as the sign that it has finished.
  std::filesystem::path script() const { return work / kSwapLauncherName; }
  std::string log() const { return read(work / kInstallerLogName); }

 public:
  // Public because the spoil functions of a Case reach these members through a plain SwapRun&,
  // which protected access would not allow from a derived test class.
  std::filesystem::path root, lib, installed, staged, previous, work, marker;
  LinuxPlatform platform;
};

TEST_F(SwapRun, WaitsForTheBrowserSwapsTheFoldersKeepsTheOldOneAndStartsTheNew) {
  const pid_t browser = start_browser();
  ASSERT_TRUE(launch_linux_swap(platform, work, installed, staged, previous, browser).ok());

  // While the browser runs nothing moves.
  std::this_thread::sleep_for(1500ms);
  // That nothing happens cannot be polled for, so the pause above gives a script that failed to
  // wait the time to show itself.
  EXPECT_EQ(read(installed / "VERSION"), "old\n");
  EXPECT_TRUE(std::filesystem::exists(staged));
  end_browser(browser);

  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(marker); })) << log();
  // The marker comes from the started program, not from the script, so the script's own end is
  // waited for separately before the log is read.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(script()); }));
  EXPECT_EQ(read(marker), "new");
  EXPECT_EQ(read(installed / "VERSION"), "new\n");
  EXPECT_EQ(read(previous / "VERSION"), "old\n");
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_NE(log().find("velko-update: új verzió telepítve: " + installed.string()), std::string::npos) << log();
  EXPECT_NE(log().find("velko-update: böngésző elindítva (pid "), std::string::npos) << log();
  // The folder name holds $(touch INJECTED). If a shell expanded it, the file would land in the
  // script's current folder, so both the test's own and the root that holds lib are checked.
  EXPECT_FALSE(std::filesystem::exists("INJECTED"));
  EXPECT_FALSE(std::filesystem::exists(lib.parent_path() / "INJECTED"));
}

TEST_F(SwapRun, AnOldFolderLeftFromAnEarlierUpdateIsReplaced) {
  // A rename onto a folder that is not empty fails, so this left-over has to be cleared before
  // "old" can take its place.
  make_version(previous, "older");
  const pid_t browser = start_browser();
  ASSERT_TRUE(launch_linux_swap(platform, work, installed, staged, previous, browser).ok());
  end_browser(browser);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(marker); })) << log();
  EXPECT_EQ(read(marker), "new");
  EXPECT_EQ(read(previous / "VERSION"), "old\n");
}

// Every failure leaves the installed version whole, starts it again and says why.
TEST_F(SwapRun, AFailedSwapKeepsAndRestartsTheInstalledVersion) {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas capture nothing and get the fixture as their argument.
    void (*spoil)(SwapRun&);
    const char* logged;
  };
  const Case cases[] = {
      {"nothing unpacked", [](SwapRun& t) { std::filesystem::remove_all(t.staged); },
       "velko-update: nincs kibontott új verzió: "},
      {"a file where the new folder should be",
       [](SwapRun& t) {
         std::filesystem::remove_all(t.staged);
         std::ofstream(t.staged) << "not a folder";
       },
       "velko-update: nincs kibontott új verzió: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so that tree is removed before a new one is made.
    // A fresh root also means that no marker or script of the previous case can satisfy the waits
    // below.
    TearDown();
    SetUp();
    c.spoil(*this);
    const pid_t browser = start_browser();
    ASSERT_TRUE(launch_linux_swap(platform, work, installed, staged, previous, browser).ok());
    end_browser(browser);
    ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(script()); })) << log();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(marker); })) << log();
    EXPECT_EQ(read(marker), "old");
    EXPECT_EQ(read(installed / "VERSION"), "old\n");
    EXPECT_FALSE(std::filesystem::exists(previous));
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
  }
}

TEST_F(SwapRun, ARenameThatFailsPutsTheInstalledFolderBack) {
  // The holding folder read-only: the first rename fails, nothing moves.
  ASSERT_EQ(::chmod(lib.c_str(), 0555), 0);
  // Root may write in spite of mode 0555, so the rename would succeed and the test would prove
  // nothing.
  if (::access(lib.c_str(), W_OK) == 0) {
    ::chmod(lib.c_str(), 0755);
    GTEST_SKIP() << "running as root: permissions do not stop a rename";
  }
  const pid_t browser = start_browser();
  ASSERT_TRUE(launch_linux_swap(platform, work, installed, staged, previous, browser).ok());
  end_browser(browser);
  // The folder has to stay read-only until the script is gone, or the rename could still succeed.
  // Write permission then comes back so that TearDown can delete the tree.
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(script()); })) << log();
  ::chmod(lib.c_str(), 0755);
  EXPECT_EQ(read(installed / "VERSION"), "old\n");
  EXPECT_NE(log().find("velko-update: a telepített mappa nem nevezhető át: "), std::string::npos) << log();
}

TEST(SwapLauncher, PathsArePassedAsArgumentsNeverAsScriptText) {
  class Recording final : public Platform {
   public:
    Result<ProfileDirs> profile_dirs() const override { return Error("unused"); }
    std::filesystem::path default_downloads_dir() const override { return {}; }
    std::optional<BrowserProfileRoot> browser_profile_root(const std::string&) const override { return std::nullopt; }
    std::optional<uint64_t> resident_memory_bytes() const override { return std::nullopt; }
    PowerStatus power_status() const override { return {}; }
    Status reveal_file(const std::filesystem::path&) override { return Error("unused"); }
    std::filesystem::path own_executable() const override { return "/h/lib/velko/velko"; }
    // Records the command and runs nothing, so the /h/lib paths need not exist and process 4242 is
    // not waited for.
    Status start_detached(const std::vector<std::string>& argv) override {
      started.push_back(argv);
      return {};
    }
    std::vector<std::vector<std::string>> started;
  } platform;
  char tmpl[] = "/tmp/velko-swap-args-XXXXXX";
  const std::filesystem::path work = ::mkdtemp(tmpl);
  ASSERT_TRUE(launch_linux_swap(platform, work, "/h/lib/velko", "/h/lib/velko.new", "/h/lib/velko.old", 4242).ok());
  ASSERT_EQ(platform.started.size(), 1u);
  // The order is the script's interface: the process to wait for, then the installed, staged and
  // previous folders, then the log.
  EXPECT_EQ(platform.started[0],
            (std::vector<std::string>{"/bin/sh", (work / "velko-update-swap.sh").string(), "4242", "/h/lib/velko",
                                      "/h/lib/velko.new", "/h/lib/velko.old", (work / "velko-update.log").string()}));
  EXPECT_EQ(read(work / "velko-update-swap.sh"), linux_swap_script());
  EXPECT_EQ(linux_swap_script().find("/h/lib"), std::string_view::npos);
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velko::update
