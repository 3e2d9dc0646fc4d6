#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/platform.h"

// The hand-over to a downloaded, verified update package: a small script that waits for the
// browser to exit, installs the package and starts the new browser. The script texts are pure
// functions so every platform's build can test them.
namespace velko::update {

// File names next to the downloaded package.
inline constexpr std::string_view kWindowsLauncherName = "velko-update-launcher.cmd";
inline constexpr std::string_view kLinuxLauncherName = "velko-update-launcher.sh";
inline constexpr std::string_view kSwapLauncherName = "velko-update-swap.sh";
inline constexpr std::string_view kInstallerLogName = "velko-update.log";

// `text` without any double-quote character. cmd.exe has no way to escape a quote inside a
// quoted argument, and no Windows file name contains one.
std::string strip_double_quotes(std::string_view text);

// The Windows launcher (13 lines, CR LF after each): waits 2 seconds, runs the Windows
// Installer passively on `installer` with a verbose log in `log`, restarts `executable` when
// the installer reports 0 or 3010, and deletes itself. Quotes are removed from the three paths.
std::string windows_launcher_script(std::string_view installer, std::string_view log, std::string_view executable);

// The Linux launcher, a POSIX sh script. It takes everything it works on as arguments, never
// as part of its text:
//   $1 the browser's process id   $2 the verified AppImage   $3 the AppImage to replace
//   $4 the mode to give it (octal) $5 the log file
// It waits until the browser has exited, copies the package next to the target, gives it the
// mode, renames it over the target (same folder, so the replacement is atomic), starts the new
// browser when that worked, and deletes itself.
std::string_view linux_launcher_script();

// The per-user install's hand-over, a POSIX sh script. Its arguments:
//   $1 the browser's process id  $2 the installed folder  $3 the unpacked new version beside it
//   $4 where the installed version moves to  $5 the log file
// It waits until the browser has exited, swaps the folders with two renames (installed -> $4,
// new -> installed; the second failing puts the first back), starts the program "velko" of
// the installed folder (the new version, or the old one when the swap failed) and deletes
// itself. Each step's outcome is one line in the log, and so is the started process id.
std::string_view linux_swap_script();

// Writes the swap script into `work_folder` and starts it with /bin/sh, detached, to replace
// `installed` by `staged` and keep the replaced version in `previous`, once process
// `browser_pid` has exited. The log is kInstallerLogName in `work_folder`.
Status launch_linux_swap(Platform& platform, const std::filesystem::path& work_folder,
                         const std::filesystem::path& installed, const std::filesystem::path& staged,
                         const std::filesystem::path& previous, pid_t browser_pid);

// Writes the Windows launcher next to `installer` and starts "cmd.exe /c <script>" detached.
// Errors: "MSI útvonalnak nincs szülő mappája: ", "Updater script írása: ",
// "Updater script indítása: ".
Status launch_windows_installer(Platform& platform, const std::filesystem::path& installer,
                                const std::filesystem::path& executable);

// Writes the Linux launcher next to `appimage` and starts it with /bin/sh, detached, to replace
// `target` (the running AppImage) once process `browser_pid` has exited.
Status launch_linux_installer(Platform& platform, const std::filesystem::path& appimage,
                              const std::filesystem::path& target, pid_t browser_pid);

// The program file the hand-over replaces and restarts. Inside an AppImage the running
// executable lies in the image's read-only mount, which is gone once the browser exits; the file
// to replace is the AppImage itself, which its runtime names in APPIMAGE (`appimage`, the
// variable's value). Elsewhere it is the platform's own executable.
std::filesystem::path update_target(const Platform& platform, const std::optional<std::string>& appimage);

// The APPIMAGE variable's value when it is set and not empty: the AppImage the browser runs from.
std::optional<std::string> running_appimage();

// The hand-over of this build's platform, for the running browser. On Linux `executable` is
// update_target's answer.
Status launch_installer(Platform& platform, const std::filesystem::path& package,
                        const std::filesystem::path& executable);

}  // namespace velko::update
