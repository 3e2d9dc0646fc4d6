#pragma once

#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace velko {

// CREATE_NO_WINDOW | DETACHED_PROCESS: the update launcher runs without a console of its own
// and without the browser's.
inline constexpr DWORD kDetachedNoWindow = 0x08000008;

// What CreateProcessW is given. The command line is the single string the started program
// splits into its arguments.
struct ProcessLaunch {
  std::wstring application;  // full path of the program
  std::wstring command_line;
  DWORD creation_flags = 0;
  bool operator==(const ProcessLaunch&) const = default;
};

// Starts a process and returns at once, never waiting for it. Injectable so tests see the
// exact command line.
using ProcessStarter = std::function<Status(const ProcessLaunch&)>;
// The real one: CreateProcessW, both handles closed at once.
ProcessStarter create_process_starter();

// A known folder by its id; nullopt when the system cannot give it.
using KnownFolderResolver = std::function<std::optional<std::filesystem::path>(const KNOWNFOLDERID&)>;
// The real one: SHGetKnownFolderPath.
KnownFolderResolver system_known_folders();

// data = roaming + "VELKO\VELKO\data", cache = local + "VELKO\VELKO\cache", config = roaming +
// "VELKO\VELKO\config", webview = data + "WebView2". Fails with "Nem sikerült meghatározni a
// VELKO adatkönyvtárakat" when either folder is missing.
Result<ProfileDirs> windows_profile_dirs(const KnownFolderResolver& folders);

// The Downloads known folder, asked for only when the user-profile known folder resolves;
// else USERPROFILE + "\Downloads"; else (unset, empty or not valid UTF-16) the empty path.
std::filesystem::path windows_downloads_dir(const KnownFolderResolver& folders);

// Where Chrome ("chrome") and Edge ("edge") keep their profiles: LOCALAPPDATA + "Google",
// "Chrome", "User Data" or "Microsoft", "Edge", "User Data". With LOCALAPPDATA unset the
// folder is empty (no profiles); the display form is the same either way.
std::optional<BrowserProfileRoot> windows_browser_profile_root(const std::string& source);

// The power rule: on battery only when the AC line status is 0 (1 is online, 255 unknown);
// the battery saver is the system's flag.
PowerStatus power_status_from(BYTE ac_line_status, BYTE system_status_flag);

// A process environment variable as Win32 keeps it; nullopt when unset.
std::optional<std::wstring> environment_variable(const wchar_t* name);

class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(ProcessStarter starter = create_process_starter(),
                           KnownFolderResolver folders = system_known_folders());

  Result<ProfileDirs> profile_dirs() const override;
  std::filesystem::path default_downloads_dir() const override;
  std::optional<BrowserProfileRoot> browser_profile_root(const std::string& source) const override;
  std::optional<uint64_t> resident_memory_bytes() const override;
  void release_free_memory() override;
  PowerStatus power_status() const override;
  // Starts "explorer" from the Windows folder with the one argument "/select," + path, not
  // waited for.
  Status reveal_file(const std::filesystem::path& path) override;
  // GetModuleFileNameW of the running program; "velko.exe" when that fails.
  std::filesystem::path own_executable() const override;
  // argv is UTF-8. A bare program name is looked up in the system folder only (explorer in
  // the Windows folder), never in the current or the program's folder. "cmd.exe" "/c" ...
  // gets cmd.exe's own quoting; every program is started with CREATE_NO_WINDOW |
  // DETACHED_PROCESS and not waited for.
  Status start_detached(const std::vector<std::string>& argv) override;

 private:
  ProcessStarter starter_;
  KnownFolderResolver folders_;
};

}  // namespace velko
