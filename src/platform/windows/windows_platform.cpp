/*
 * Answers the browser's questions to Windows: where its folders are, how much memory it uses,
 * whether it runs on battery, and how to start another program. The class methods mostly forward
 * to free functions, which take the folder resolver or raw values as parameters. Every launch
 * follows one path: resolve_program finds a full path, a ProcessLaunch is filled in with a
 * matching command line, and the stored starter runs it. Failures come back as values, an Error,
 * nullopt, an empty path or a default.
 */
#include "platform/windows/windows_platform.h"

#include <knownfolders.h>
#include <psapi.h>

#include "platform/windows/command_line.h"

namespace velko {
namespace {

constexpr const char* kDirsError = "Nem sikerült meghatározni a VELKO adatkönyvtárakat";
constexpr const char* kStartError = "Folyamat indítása sikertelen";

// For error texts only: a name that is not valid UTF-16 shows as "?" so the report itself cannot
// fail.
std::string utf8_or_replacement(std::wstring_view w) { return win::wide_to_utf8(w).value_or("?"); }

Error last_error(std::string context) {
  // Read before FormatMessageW, which may set a last error of its own.
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer; LocalFree releases it.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  // System messages end in a line break, which would split the text from the "(os error N)" put
  // after it.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return Error(std::move(context), Error(utf8_or_replacement(message) + " (os error " + std::to_string(code) + ")"));
}

// A folder the system reports (GetSystemDirectoryW / GetWindowsDirectoryW).
std::optional<std::filesystem::path> system_folder(UINT (*getter)(LPWSTR, UINT)) {
  wchar_t buf[MAX_PATH + 1];
  UINT n = getter(buf, MAX_PATH + 1);
  // On success n leaves out the NUL, so at most MAX_PATH characters fit. A larger n is the size
  // the call wanted, and buf then holds no usable path.
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buf, n));
}

// Ordinal comparison does not depend on the user's locale, which suits file names: "CMD.EXE"
// equals "cmd.exe" everywhere. The size test comes first, so a length mismatch never reaches the
// call.
bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The program to start for argv[0]. A bare name is taken from the system folder (explorer
// from the Windows folder): CreateProcessW's own search would try the current folder and the
// browser's folder first, where anyone who can drop a file would be run instead.
Result<std::filesystem::path> resolve_program(const std::wstring& name) {
  std::filesystem::path p(name);
  // A full path is taken as given, without looking whether the file exists; CreateProcessW reports
  // that later.
  if (p.is_absolute()) return p;
  // Catches what is neither absolute nor a bare name: "bin\tool.exe" has a parent path,
  // "C:tool.exe" a root name, "\tool.exe" a root directory. Each would depend on the current
  // folder or drive.
  if (p.has_parent_path() || p.has_root_name() || p.has_root_directory()) {
    return Error(std::string(kStartError) + ": " + utf8_or_replacement(name), Error("relatív programútvonal"));
  }
  std::wstring file = p.has_extension() ? name : name + L".exe";
  if (equals_ignoring_case(file, L"explorer.exe")) {
    if (auto windows = system_folder(::GetWindowsDirectoryW)) return *windows / L"explorer.exe";
  } else if (auto system = system_folder(::GetSystemDirectoryW)) {
    std::filesystem::path candidate = *system / file;
    std::error_code ec;
    // The error_code overload does not throw; a file that cannot be examined counts as not found.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return Error(std::string(kStartError) + ": " + utf8_or_replacement(name), Error("a program nem található"));
}

}  // namespace

ProcessStarter create_process_starter() {
  return [](const ProcessLaunch& launch) -> Status {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::wstring command_line = launch.command_line;
    // No handles are inherited (FALSE). The null environment and folder mean the child gets the
    // browser's own.
    if (!::CreateProcessW(launch.application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          launch.creation_flags, nullptr, nullptr, &si, &pi)) {
      return last_error(std::string(kStartError) + ": " + utf8_or_replacement(launch.application));
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // Success means the process was created, not that it did its work; its exit code is not looked
    // at.
    return {};
  };
}

KnownFolderResolver system_known_folders() {
  return [](const KNOWNFOLDERID& id) -> std::optional<std::filesystem::path> {
    PWSTR raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    // The path is built from raw before the buffer is freed below. The free runs on failure too,
    // as SHGetKnownFolderPath requires.
    if (SUCCEEDED(hr) && raw && *raw) out = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);
    return out;
  };
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    // Loops until the value fits, since it may grow between two calls. A 300-character value
    // returns 301 the first time, the buffer grows to 301, and the second call returns 300.
    DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      // Zero is returned both for an unset variable and for an empty one; only the last error,
      // cleared before the call, tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

Result<ProfileDirs> windows_profile_dirs(const KnownFolderResolver& folders) {
  auto local = folders(FOLDERID_LocalAppData);
  auto roaming = folders(FOLDERID_RoamingAppData);
  // Both folders are needed even though only the cache uses the local one, so a caller never gets
  // a half-filled result. Nothing is created on disk here.
  if (!local || !roaming) return Error(kDirsError);
  const std::filesystem::path own = std::filesystem::path(L"VELKO") / L"VELKO";
  ProfileDirs d;
  d.data = *roaming / own / L"data";
  d.cache = *local / own / L"cache";
  d.config = *roaming / own / L"config";
  d.webview = d.data / L"WebView2";
  return d;
}

std::filesystem::path windows_downloads_dir(const KnownFolderResolver& folders) {
  // The profile folder is only a condition; its value is not used. If either lookup fails, the
  // environment variable below decides.
  if (folders(FOLDERID_Profile)) {
    if (auto downloads = folders(FOLDERID_Downloads)) return *downloads;
  }
  auto profile = environment_variable(L"USERPROFILE");
  // An empty value would give "\Downloads", a folder at the drive's root.
  if (!profile || profile->empty() || !win::wide_to_utf8(*profile)) return {};
  return std::filesystem::path(*profile + L"\\Downloads");
}

std::optional<BrowserProfileRoot> windows_browser_profile_root(const std::string& source) {
  std::filesystem::path below;
  if (source == "chrome") {
    below = std::filesystem::path(L"Google") / L"Chrome" / L"User Data";
  } else if (source == "edge") {
    below = std::filesystem::path(L"Microsoft") / L"Edge" / L"User Data";
  } else {
    // The names are matched exactly, so "Chrome" is unknown too. nullopt means an unknown browser,
    // while a known one without LOCALAPPDATA still returns a root, with user_data left unset.
    return std::nullopt;
  }
  BrowserProfileRoot root;
  // The error text names the folder the same way whatever the variable holds.
  root.display = "%LOCALAPPDATA%\\\xE2\x80\xA6\\User Data";
  auto local = environment_variable(L"LOCALAPPDATA");
  if (local && !local->empty()) root.user_data = std::filesystem::path(*local) / below;
  return root;
}

PowerStatus power_status_from(BYTE ac_line_status, BYTE system_status_flag) {
  PowerStatus st;
  st.on_battery = ac_line_status == 0;
  st.battery_saver = system_status_flag == 1;
  return st;
}

// Both functions must be callable: an empty std::function throws when it is called, which happens
// only at the first launch or folder lookup.
WindowsPlatform::WindowsPlatform(ProcessStarter starter, KnownFolderResolver folders)
    : starter_(std::move(starter)), folders_(std::move(folders)) {}

Result<ProfileDirs> WindowsPlatform::profile_dirs() const { return windows_profile_dirs(folders_); }

std::filesystem::path WindowsPlatform::default_downloads_dir() const { return windows_downloads_dir(folders_); }

// Reads the environment directly, so a resolver passed to the constructor has no influence here.
std::optional<BrowserProfileRoot> WindowsPlatform::browser_profile_root(const std::string& source) const {
  return windows_browser_profile_root(source);
}

std::optional<uint64_t> WindowsPlatform::resident_memory_bytes() const {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // GetCurrentProcess returns a pseudo handle, which needs no closing.
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return static_cast<uint64_t>(counters.WorkingSetSize);
}

void WindowsPlatform::release_free_memory() {
  // Coalesces the process heap's free blocks and decommits the large ones.
  (void)::HeapCompact(::GetProcessHeap(), 0);
}

PowerStatus WindowsPlatform::power_status() const {
  SYSTEM_POWER_STATUS status{};
  // When the system gives no answer the default PowerStatus is returned, and the caller cannot
  // tell the difference.
  if (!::GetSystemPowerStatus(&status)) return PowerStatus{};
  // The fourth byte is the battery-saver flag (SystemStatusFlag); older SDK headers, mingw's
  // among them, still call it Reserved1.
  return power_status_from(status.ACLineStatus, status.Reserved1);
}

Status WindowsPlatform::reveal_file(const std::filesystem::path& path) {
  auto program = resolve_program(L"explorer");
  if (!program) return std::move(program).error();
  ProcessLaunch launch;
  launch.application = program->native();
  // Switch and path form one argument, so a space puts the quotes around both: "/select,C:\My
  // Files\a.txt".
  launch.command_line = win::join_arguments({launch.application, L"/select," + path.native()});
  return starter_(launch);
}

std::filesystem::path WindowsPlatform::own_executable() const {
  std::wstring buf(MAX_PATH, L'\0');
  // The buffer doubles from 260 up to 16640; the next size, 33280, ends the loop and the fallback
  // name is returned.
  while (buf.size() <= 32768) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) break;
    // A truncated call returns the full buffer size, so only a smaller n means the whole path
    // arrived.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);  // truncated
  }
  return L"velko.exe";
}

Status WindowsPlatform::start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error(std::string(kStartError) + ": üres parancs");
  std::vector<std::wstring> wide;
  for (const auto& a : argv) {
    auto w = win::utf8_to_wide(a);
    // One malformed argument refuses the whole launch; nothing has been started yet.
    if (!w) return Error(std::string(kStartError) + ": érvénytelen UTF-8 argumentum");
    wide.push_back(std::move(*w));
  }
  auto program = resolve_program(wide[0]);
  if (!program) return std::move(program).error();
  ProcessLaunch launch;
  launch.application = program->native();
  launch.creation_flags = kDetachedNoWindow;
  // Tests the resolved file name, so "cmd", "CMD.EXE" and a full path to it all take the cmd.exe
  // branch.
  if (equals_ignoring_case(program->filename().native(), L"cmd.exe")) {
    if (wide.size() < 3 || !equals_ignoring_case(wide[1], L"/c")) {
      return Error(std::string(kStartError) + ": a cmd.exe csak \"/c\" paranccsal indítható");
    }
    // Skips the program and "/c", because cmd_command_line writes both itself.
    auto line = win::cmd_command_line(launch.application, {wide.begin() + 2, wide.end()});
    if (!line) return std::move(line).error().wrap(kStartError);
    launch.command_line = std::move(*line);
  } else {
    // The program sees its full path as argv[0], the same file CreateProcessW is told to start.
    wide[0] = launch.application;
    launch.command_line = win::join_arguments(wide);
  }
  return starter_(launch);
}

}  // namespace velko
