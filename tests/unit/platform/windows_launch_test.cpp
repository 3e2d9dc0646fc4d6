// Starting other programs on Windows: the command lines (seen through an injected starter),
// the update launcher script as written, and a real detached start of a harmless script.

#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "base/fs.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_platform.h"
#include "tests_common/temp_dir.h"
#include "update/launcher.h"

namespace velko {
namespace {

// What a C-runtime program gets as its arguments from a command line.
std::vector<std::wstring> split(const std::wstring& command_line) {
  // CommandLineToArgvW reads the first token by simpler rules than the rest: a backslash does not
  // escape a quote there. Callers therefore put a program name in front of the arguments under
  // test.
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(command_line.c_str(), &argc);
  std::vector<std::wstring> out;
  // Copies each argument out first, because argv and its strings share one block that LocalFree
  // releases.
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
  ::LocalFree(argv);
  return out;
}

// Asks the system for the folder, so the expectations also hold where Windows is not installed on
// C:. The returned length leaves out the terminating null, which makes (buf, n) exactly the path.
std::filesystem::path system_dir() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n));
}

// Needed beside system_dir() because explorer.exe lives in the Windows folder itself, not in its
// system folder.
std::filesystem::path windows_dir() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n));
}

// Stands in for process creation: each launch is copied into the list and reported as a success,
// so a test can read what would have been started while nothing runs.
struct Recorder {
  std::vector<ProcessLaunch> launches;
  // The returned callable keeps a pointer to this Recorder, so the Recorder must stay in place and
  // outlive the platform. The tests declare it before the platform, which is destroyed first.
  ProcessStarter starter() {
    return [this](const ProcessLaunch& l) -> Status {
      launches.push_back(l);
      return {};
    };
  }
};

// Checks quoting by a round trip: whatever quote_argument writes, the Windows parser must give
// back unchanged. The hard samples are the empty string, which vanishes without quotes, and
// backslashes in front of a quote, which the parser halves. Two literal backslashes and a literal
// quote thus take five backslashes before the quote character.
TEST(WindowsCommandLine, ArgumentsSurviveTheRuntimeSplit) {
  const std::wstring args[] = {
      L"plain",
      L"",
      L"two words",
      L"tab\there",
      L"C:\\Program Files\\VELKO\\",
      L"quote\"inside",
      L"back\\\\\"slashes",
      L"\\\\server\\share\\",
      L"trailing\\",
      L"/select,C:\\a b\\c.txt",
      L"\"",
      L"a&b|c<d>e^f%PATH%",
  };
  // The program comes first and is parsed by the simpler rules, so it is a path without spaces or
  // quotes, which reads the same under both.
  std::vector<std::wstring> all = {L"C:\\prog.exe"};
  for (const auto& a : args) {
    SCOPED_TRACE(win::wide_to_utf8(a).value_or("?"));
    EXPECT_EQ(split(L"prog " + win::quote_argument(a)), (std::vector<std::wstring>{L"prog", a}));
    all.push_back(a);
  }
  EXPECT_EQ(split(win::join_arguments(all)), all);
  // What needs no quotes gets none.
  EXPECT_EQ(win::quote_argument(L"/c"), L"/c");
  // Backslashes are literal unless a quote follows them, so they are no reason for quotes.
  EXPECT_EQ(win::quote_argument(L"C:\\a\\b.cmd"), L"C:\\a\\b.cmd");
  // The trailing backslash is doubled because a single one would escape the closing quote and let
  // the argument run on.
  EXPECT_EQ(win::quote_argument(L"a b\\"), L"\"a b\\\\\"");
}

// The switch and the path must stay together as `/select,<path>`. With a space in the path, the
// quotes go around the whole argument and not around the path alone.
TEST(WindowsReveal, ExplorerGetsSelectAndThePathAsOneArgument) {
  const std::wstring paths[] = {
      L"C:\\Users\\t\\Downloads\\report.pdf",
      L"C:\\Users\\t\\Downloads\\two words, one comma.pdf",
      L"C:\\Users\\Tom & Jerry\\Downloads\\a(1)^.zip",
      L"C:\\Users\\Ödön\\Letöltések\\számla.pdf",
  };
  const std::wstring explorer = (windows_dir() / L"explorer.exe").native();
  for (const auto& path : paths) {
    SCOPED_TRACE(win::wide_to_utf8(path).value_or("?"));
    Recorder rec;
    WindowsPlatform platform(rec.starter());
    ASSERT_TRUE(platform.reveal_file(std::filesystem::path(path)).ok());
    ASSERT_EQ(rec.launches.size(), 1u);
    const ProcessLaunch& l = rec.launches[0];
    EXPECT_EQ(l.application, explorer);
    EXPECT_EQ(split(l.command_line), (std::vector<std::wstring>{explorer, L"/select," + path}));
    // These paths hold no tab, quote or trailing backslash, so a space alone decides about quotes
    // and the expected text needs no escaping. `számla.pdf` stays bare, while `two words, one
    // comma.pdf` is wrapped.
    const bool needs_quotes = path.find(L' ') != std::wstring::npos;
    EXPECT_EQ(l.command_line, win::quote_argument(explorer) + L" " +
                                  (needs_quotes ? L"\"/select," + path + L"\"" : L"/select," + path));
    // Explorer is started without special flags, unlike the programs that go through
    // start_detached.
    EXPECT_EQ(l.creation_flags, 0u);
  }
}

// After /c, cmd.exe drops the first and the last quote of such a line. The script is therefore
// wrapped twice: `""C:\Cache\x.cmd""` becomes `"C:\Cache\x.cmd"`, and the remaining pair keeps
// spaces, ampersands, carets and parentheses literal.
TEST(WindowsStart, CmdGetsItsOwnQuotingAndDetachedFlags) {
  const std::wstring cmd = (system_dir() / L"cmd.exe").native();
  struct Case {
    std::string script;
    std::wstring expected_tail;
  };
  // Scripts go in as UTF-8 and are expected back as wide text. The last literal is split after
  // \x96 because a hex escape takes every hex digit that follows it, and the "d" is one.
  const Case cases[] = {
      {"C:\\Cache\\updates\\velko-update-launcher.cmd", L" /c \"\"C:\\Cache\\updates\\velko-update-launcher.cmd\"\""},
      {"C:\\Users\\Tom & Jerry (x)\\AppData\\Local\\VELKO\\VELKO\\cache\\updates\\velko-update-launcher.cmd",
       L" /c \"\"C:\\Users\\Tom & Jerry "
       L"(x)\\AppData\\Local\\VELKO\\VELKO\\cache\\updates\\velko-update-launcher.cmd\"\""},
      {"C:\\Users\\\xC3\x96"
       "d\xC3\xB6n\\a^b|c\\x.cmd",
       L" /c \"\"C:\\Users\\Ödön\\a^b|c\\x.cmd\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Recorder rec;
    WindowsPlatform platform(rec.starter());
    ASSERT_TRUE(platform.start_detached({"cmd.exe", "/c", c.script}).ok());
    ASSERT_EQ(rec.launches.size(), 1u);
    EXPECT_EQ(rec.launches[0].application, cmd);
    EXPECT_EQ(rec.launches[0].creation_flags, 0x08000008u);
    EXPECT_EQ(rec.launches[0].command_line, win::quote_argument(cmd) + c.expected_tail);
  }
  // cmd.exe expands %NAME% even inside quotes and cannot escape a quote: such arguments are
  // refused rather than handed over.
  const char* refused[] = {"C:\\a\\%PATH%\\x.cmd", "C:\\a\"&calc&\"\\x.cmd", "C:\\a\r\nx.cmd"};
  for (const char* script : refused) {
    SCOPED_TRACE(script);
    Recorder rec;
    WindowsPlatform platform(rec.starter());
    auto st = platform.start_detached({"cmd.exe", "/c", script});
    EXPECT_FALSE(st.ok());
    // The refusal must come before the starter is called; an error reported after the hand-over
    // would come too late to stop the command.
    EXPECT_TRUE(rec.launches.empty());
  }
}

TEST(WindowsStart, ProgramsComeFromTheSystemFolderOnly) {
  Recorder rec;
  WindowsPlatform platform(rec.starter());
  // A bare name gets ".exe" and the full path of the system folder, so neither the current folder
  // nor PATH decides which program runs.
  ASSERT_TRUE(platform.start_detached({"notepad", "a b.txt"}).ok());
  ASSERT_EQ(rec.launches.size(), 1u);
  EXPECT_EQ(rec.launches[0].application, (system_dir() / L"notepad.exe").native());
  EXPECT_EQ(split(rec.launches[0].command_line),
            (std::vector<std::wstring>{(system_dir() / L"notepad.exe").native(), L"a b.txt"}));
  EXPECT_EQ(rec.launches[0].creation_flags, 0x08000008u);

  // Each entry breaks one rule. "notepad" itself starts fine above, so the last entry can fail
  // only through its argument: 0xC3 opens a two-byte sequence and 0x28 cannot continue it.
  const std::vector<std::string> refused[] = {
      {},                          // nothing to start
      {"sub\\tool.exe"},           // relative to the current folder
      {"no-such-program-velko"},   // not in the system folder
      {"cmd.exe", "/k", "x.cmd"},  // cmd.exe only runs a command and ends
      {"cmd.exe", "/c"},           // and needs one
      {"notepad", "\xC3\x28"},     // malformed UTF-8
  };
  for (const auto& argv : refused) {
    // An empty list has no argv[0] to print, hence the check.
    EXPECT_FALSE(platform.start_detached(argv).ok()) << (argv.empty() ? "" : argv[0]);
  }
  // The recorder is shared with the successful start above, so one launch means that no refused
  // call reached the starter.
  EXPECT_EQ(rec.launches.size(), 1u);
}

// The Windows launcher script as a literal: the contract with cmd.exe and the Windows
// Installer, byte for byte.
std::string expected_script(const std::string& msi, const std::string& log, const std::string& exe) {
  // The exit code is saved in RC before the comparisons. 0 is success and 3010 is success with a
  // restart still due, which /norestart leaves to the user, so both start the browser again. The
  // empty `""` after start is the window title; without it the quoted program path would be taken
  // as the title.
  return "@echo off\r\n"
         "setlocal\r\n"
         "rem VELKO auto-updater \xE2\x80\x94 elindul, miut\xC3\xA1n a r\xC3\xA9gi velko.exe kil\xC3\xA9p\r\n"
         "timeout /t 2 /nobreak >nul\r\n"
         "msiexec /i \"" +
         msi + "\" /passive /norestart /L*V \"" + log +
         "\"\r\n"
         "set RC=%ERRORLEVEL%\r\n"
         "if \"%RC%\"==\"0\" (\r\n"
         "start \"\" \"" +
         exe +
         "\"\r\n"
         ") else if \"%RC%\"==\"3010\" (\r\n"
         "start \"\" \"" +
         exe +
         "\"\r\n"
         ")\r\n"
         "del \"%~f0\" >nul 2>&1\r\n"
         "endlocal\r\n";
}

TEST(WindowsUpdateLauncher, WritesTheScriptAndHandsItToCmd) {
  TempDir tmp;
  // A user folder with a space, an ampersand and non-ASCII letters.
  const std::filesystem::path folder = tmp.path() / L"Tom & Ödön" / L"updates";
  ASSERT_TRUE(fs::create_directories(folder).ok());
  // The MSI is never created: only its folder must exist, because the script is written there and
  // the recorder keeps msiexec from running.
  const std::filesystem::path msi = folder / L"VELKO-Browser-Setup.msi";
  const std::filesystem::path exe = L"C:\\Program Files\\VELKO\\velko.exe";
  Recorder rec;
  WindowsPlatform platform(rec.starter());
  auto st = update::launch_windows_installer(platform, msi, exe);
  ASSERT_TRUE(st.ok()) << st.error().display();

  const std::filesystem::path script = folder / L"velko-update-launcher.cmd";
  auto written = fs::read_file(script);
  ASSERT_TRUE(written.ok());
  // Gives the path as UTF-8 bytes in a std::string, whatever character type u8string() returns
  // (char8_t since C++20), for comparison with the bytes of the file.
  const auto u8 = [](const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  EXPECT_EQ(*written,
            expected_script(u8(msi), u8(folder / L"velko-update.log"), "C:\\Program Files\\VELKO\\velko.exe"));
  // The literal above fixes the contract; this comparison ties the written file to
  // windows_launcher_script, which the next test calls directly.
  EXPECT_EQ(*written, update::windows_launcher_script(u8(msi), u8(folder / L"velko-update.log"), u8(exe)));

  ASSERT_EQ(rec.launches.size(), 1u);
  const std::wstring cmd = (system_dir() / L"cmd.exe").native();
  EXPECT_EQ(rec.launches[0].application, cmd);
  EXPECT_EQ(rec.launches[0].command_line, win::quote_argument(cmd) + L" /c \"\"" + script.native() + L"\"\"");
  EXPECT_EQ(rec.launches[0].creation_flags, 0x08000008u);

  // A second hand-over replaces the script.
  ASSERT_TRUE(update::launch_windows_installer(platform, msi, L"D:\\velko.exe").ok());
  // The second program path is shorter than the first, so appending, or overwriting without
  // truncating, would leave extra text and fail the comparison.
  written = fs::read_file(script);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, expected_script(u8(msi), u8(folder / L"velko-update.log"), "D:\\velko.exe"));
}

// A quote inside a path would end the quoted string in the script early. Quotes are dropped
// wherever they stand: `C:\a"b\x.msi` becomes `C:\ab\x.msi`.
TEST(WindowsUpdateLauncher, QuotesAreRemovedFromThePaths) {
  EXPECT_EQ(update::windows_launcher_script("C:\\a\"b\\x.msi", "C:\\\"l\".log", "\"C:\\v.exe\""),
            expected_script("C:\\ab\\x.msi", "C:\\l.log", "C:\\v.exe"));
  // Empty paths still give the whole script, with empty quotes in their places.
  EXPECT_EQ(update::windows_launcher_script("", "", ""), expected_script("", "", ""));
}

TEST(WindowsUpdateLauncher, AnInstallerWithoutFolderIsRefused) {
  Recorder rec;
  WindowsPlatform platform(rec.starter());
  // A bare file name has an empty parent path, so there is no folder for the script and the log.
  auto st = update::launch_windows_installer(platform, L"VELKO-Browser-Setup.msi", L"velko.exe");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().display(), "MSI útvonalnak nincs szülő mappája: VELKO-Browser-Setup.msi");
  EXPECT_TRUE(rec.launches.empty());
}

// Polls every 50 ms. The error_code overload makes a failed query count as "not there yet" instead
// of throwing.
bool wait_for(const std::filesystem::path& file, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(file, ec)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, for a file that appeared during the final sleep.
  return std::filesystem::exists(file, ec);
}

TEST(WindowsStart, AScriptRunsDetachedAndIsNotWaitedFor) {
  TempDir tmp;
  const std::filesystem::path folder = tmp.path() / L"a & b (c)";
  ASSERT_TRUE(fs::create_directories(folder).ok());
  const std::filesystem::path go = folder / L"go";
  const std::filesystem::path done = folder / L"done";
  // The script finds "go" and "done" by relative name, so it depends on its working folder. The
  // counter ends the loop after 20000 rounds, so a test that stops early leaves no endless cmd.exe
  // behind.
  const std::filesystem::path script = folder / L"harmless.cmd";
  // Waits until the test has seen the start return, then leaves a mark. Had the start waited
  // for the script, the test would never create "go" and the mark would never appear.
  const std::string text =
      "@echo off\r\n"
      "set n=0\r\n"
      ":wait\r\n"
      "if exist go goto done\r\n"
      "set /a n=n+1\r\n"
      "if %n% geq 20000 exit /b 1\r\n"
      "goto wait\r\n"
      ":done\r\n"
      "echo ran> done\r\n";
  ASSERT_TRUE(fs::write_file_atomic(script, text, "script").ok());
  // The script works in its own folder: cmd.exe starts in the caller's, so change there for
  // the start and come back.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // No recorder here: the default starter creates a real process.
  WindowsPlatform platform;
  auto u8 = script.u8string();
  auto st = platform.start_detached({"cmd.exe", "/c", std::string(u8.begin(), u8.end())});
  // The child took its working folder when it was created, so the change can be undone at once. It
  // is undone before the assertion, so that a failed start does not leave the test process inside
  // a folder that TempDir has to delete.
  std::filesystem::current_path(before);
  ASSERT_TRUE(st.ok()) << st.error().display();
  EXPECT_FALSE(std::filesystem::exists(done));
  ASSERT_TRUE(fs::write_file_atomic(go, "", "go").ok());
  EXPECT_TRUE(wait_for(done, std::chrono::seconds(60)));
  auto mark = fs::read_file(done);
  ASSERT_TRUE(mark.ok());
  // There is no space before the ">" in the script, so echo writes just "ran" and a line end.
  EXPECT_EQ(*mark, "ran\r\n");
  // Let cmd.exe finish before the folder goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace velko
