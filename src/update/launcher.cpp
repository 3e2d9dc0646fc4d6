/*
 * Builds the scripts that finish an update after the browser is gone, and starts them detached.
 * Each launch function derives its paths, writes the script to disk and only then starts it,
 * returning early on the first failure. Success therefore means that the script was started, not
 * that the update was installed; the outcome goes to the log file. The Windows script has its
 * paths written into its text, while the two Linux scripts are fixed texts whose positional
 * arguments must match the order in which the launch functions pass them.
 */
#include "update/launcher.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/fs.h"

namespace velko::update {

std::string strip_double_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

// The installer's exit code is saved in RC at once, so both tests see it and not the result of a
// later command. The empty quotes after "start" fill its window title; without them the quoted
// program path would be taken as the title. With any other exit code nothing is started, but the
// script still deletes itself.
std::string windows_launcher_script(std::string_view installer, std::string_view log, std::string_view executable) {
  const std::string msi = strip_double_quotes(installer);
  const std::string log_path = strip_double_quotes(log);
  const std::string exe = strip_double_quotes(executable);
  const std::string lines[] = {
      "@echo off",
      "setlocal",
      "rem VELKO auto-updater \xE2\x80\x94 elindul, miut\xC3\xA1n a r\xC3\xA9gi velko.exe kil\xC3\xA9p",
      "timeout /t 2 /nobreak >nul",
      "msiexec /i \"" + msi + "\" /passive /norestart /L*V \"" + log_path + "\"",
      "set RC=%ERRORLEVEL%",
      "if \"%RC%\"==\"0\" (",
      "start \"\" \"" + exe + "\"",
      ") else if \"%RC%\"==\"3010\" (",
      "start \"\" \"" + exe + "\"",
      ")",
      "del \"%~f0\" >nul 2>&1",
      "endlocal",
  };
  std::string script;
  for (const auto& line : lines) {
    script += line;
    script += "\r\n";
  }
  return script;
}

// "kill -0" sends no signal and only tests whether the process exists. After 60 one-second waits
// the script gives up and leaves the target alone. The copy gets its mode before the rename, so
// the target never appears half written or with the wrong mode, and a failed step removes the copy
// and keeps the old file. The copy's name carries the script's own process id, which keeps it
// apart from another run's.
std::string_view linux_launcher_script() {
  // Written for dash as much as for bash: no arrays, no [[ ]], printf instead of echo (echo
  // would interpret backslashes in paths).
  return R"SH(#!/bin/sh
# VELKO updater: installs the downloaded AppImage once the old browser has exited.
# Everything it works on comes in as an argument; none of it is part of this text.
pid=$1
package=$2
target=$3
mode=$4
log=$5
exec </dev/null >>"$log" 2>&1
waited=0
while kill -0 "$pid" 2>/dev/null; do
  if [ "$waited" -ge 60 ]; then
    printf '%s\n' "velko-update: the browser did not exit, nothing installed"
    rm -f -- "$0"
    exit 1
  fi
  sleep 1
  waited=$((waited + 1))
done
staged="$target.velko-update.$$"
if cp -- "$package" "$staged" && chmod "$mode" "$staged" && mv -f -- "$staged" "$target"; then
  printf '%s\n' "velko-update: installed $target"
  "$target" >/dev/null 2>&1 &
  status=0
else
  rm -f -- "$staged"
  printf '%s\n' "velko-update: installing $target failed"
  status=1
fi
rm -f -- "$0"
exit "$status"
)SH";
}

// The new folder is checked before the old backup is deleted, so a missing update costs nothing.
// The backup has to go first, because mv would otherwise move the installed folder inside it. If
// the browser outlives the 60 waits, the unpacked version is dropped and nothing is started. Past
// the wait, the browser is started whatever the swap's outcome, and a failed swap also removes the
// unpacked folder.
std::string_view linux_swap_script() {
  return R"SH(#!/bin/sh
# VELKO updater: swaps the installed folder for the unpacked new version once the old browser
# has exited, and starts the browser again. Everything it works on comes in as an argument.
pid=$1
current=$2
new=$3
old=$4
log=$5
exec </dev/null >>"$log" 2>&1
waited=0
while kill -0 "$pid" 2>/dev/null; do
  if [ "$waited" -ge 60 ]; then
    printf '%s
' "velko-update: a böngésző nem lépett ki, a frissítés elmarad"
    rm -rf -- "$new"
    rm -f -- "$0"
    exit 1
  fi
  sleep 1
  waited=$((waited + 1))
done
status=1
if [ ! -d "$new" ]; then
  printf '%s
' "velko-update: nincs kibontott új verzió: $new"
elif [ -e "$old" ] && ! rm -rf -- "$old"; then
  printf '%s
' "velko-update: az előző verzió mappája nem törölhető: $old"
elif ! mv -- "$current" "$old"; then
  printf '%s
' "velko-update: a telepített mappa nem nevezhető át: $current"
elif ! mv -- "$new" "$current"; then
  printf '%s
' "velko-update: az új verzió nem tehető a helyére, a régi marad: $current"
  mv -- "$old" "$current" || printf '%s
' "velko-update: a régi verzió nem tehető vissza: $old"
else
  printf '%s
' "velko-update: új verzió telepítve: $current"
  status=0
fi
if [ "$status" -ne 0 ]; then rm -rf -- "$new"; fi
"$current/velko" >/dev/null 2>&1 &
printf '%s
' "velko-update: böngésző elindítva (pid $!)"
rm -f -- "$0"
exit "$status"
)SH";
}

namespace {

// A bare file name such as "a.msi" has an empty parent path and is refused, since the script and
// the log are placed in that folder.
Result<std::filesystem::path> package_folder(const std::filesystem::path& package, std::string_view no_parent_text) {
  std::filesystem::path folder = package.parent_path();
  if (folder.empty()) return Error(std::string(no_parent_text) + package.string());
  return folder;
}

// The path's bytes as UTF-8: what scripts are written in and what Platform::start_detached
// takes. On Windows path::string() would convert to the ANSI code page instead.
std::string utf8(const std::filesystem::path& p) {
  // u8string holds char8_t, which does not convert to std::string, so the characters are copied
  // one by one.
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

Status launch_windows_installer(Platform& platform, const std::filesystem::path& installer,
                                const std::filesystem::path& executable) {
  auto folder = package_folder(installer, "MSI útvonalnak nincs szülő mappája: ");
  if (!folder) return std::move(folder).error();
  const std::filesystem::path log = *folder / kInstallerLogName;
  const std::filesystem::path script = *folder / kWindowsLauncherName;
  const std::string text = windows_launcher_script(utf8(installer), utf8(log), utf8(executable));
  // The script must be completely on disk before cmd.exe is told to run it.
  if (auto st = fs::write_file_atomic(script, text, "Updater script írása: " + utf8(script)); !st) return st;
  if (auto st = platform.start_detached({"cmd.exe", "/c", utf8(script)}); !st) {
    return std::move(st).error().wrap("Updater script indítása: " + utf8(script));
  }
  return {};
}

Status launch_linux_installer(Platform& platform, const std::filesystem::path& appimage,
                              const std::filesystem::path& target, pid_t browser_pid) {
  auto folder = package_folder(appimage, "Telepítő útvonalnak nincs szülő mappája: ");
  if (!folder) return std::move(folder).error();

  // The script replaces the file itself, not a link to it, and gives the new file the mode the
  // old one had, so a user's permissions survive the update.
  std::error_code ec;
  // canonical also fails when the target does not exist, which the check below turns into the
  // error.
  const std::filesystem::path real_target = std::filesystem::canonical(target, ec);
  // The status is queried only after canonical succeeded, so its error code is not overwritten.
  const auto status = ec ? std::filesystem::file_status{} : std::filesystem::status(real_target, ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    return Error("A lecserélendő AppImage nem található: " + target.string());
  }
  char mode[8];
  // The mask keeps at most four octal digits, so the buffer is large enough; rwxr-xr-x gives
  // "755", the form chmod takes.
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask));

  // Absolute paths keep the script independent of the working directory it runs in. If the
  // conversion fails, the folder is used as given.
  const std::filesystem::path abs_folder = std::filesystem::absolute(*folder, ec);
  const std::filesystem::path base = ec ? *folder : abs_folder;
  const std::filesystem::path package = base / appimage.filename();
  const std::filesystem::path script = base / kLinuxLauncherName;
  const std::filesystem::path log = base / kInstallerLogName;
  if (auto s = fs::write_file_atomic(script, linux_launcher_script(), "Updater script írása: " + script.string()); !s) {
    return s;
  }
  // The order after the script's path is its $1 to $5: process id, package, target, mode, log.
  auto started = platform.start_detached({"/bin/sh", script.string(), std::to_string(browser_pid), package.string(),
                                          real_target.string(), mode, log.string()});
  if (!started) return std::move(started).error().wrap("Updater script indítása: " + script.string());
  return {};
}

Status launch_linux_swap(Platform& platform, const std::filesystem::path& work_folder,
                         const std::filesystem::path& installed, const std::filesystem::path& staged,
                         const std::filesystem::path& previous, pid_t browser_pid) {
  // Unlike the package's folder in the other launchers, the work folder may not exist yet.
  if (auto st = fs::create_directories(work_folder); !st) return st;
  const std::filesystem::path script = work_folder / kSwapLauncherName;
  const std::filesystem::path log = work_folder / kInstallerLogName;
  if (auto s = fs::write_file_atomic(script, linux_swap_script(), "Updater script írása: " + script.string()); !s) {
    return s;
  }
  // These become the swap script's $1 to $5; exchanging the staged and previous folders would make
  // it delete the update as an old backup.
  auto started = platform.start_detached({"/bin/sh", script.string(), std::to_string(browser_pid), installed.string(),
                                          staged.string(), previous.string(), log.string()});
  if (!started) return std::move(started).error().wrap("Updater script indítása: " + script.string());
  return {};
}

std::filesystem::path update_target(const Platform& platform, const std::optional<std::string>& appimage) {
  // An empty value counts as unset, as it does in running_appimage.
  if (appimage && !appimage->empty()) return *appimage;
  return platform.own_executable();
}

std::optional<std::string> running_appimage() {
  const char* value = std::getenv("APPIMAGE");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

Status launch_installer(Platform& platform, const std::filesystem::path& package,
                        const std::filesystem::path& executable) {
#ifdef _WIN32
  return launch_windows_installer(platform, package, executable);
#else
  // The script waits for the calling process, so this has to run in the browser itself, which must
  // then exit before the script's wait runs out.
  return launch_linux_installer(platform, package, executable, ::getpid());
#endif
}

}  // namespace velko::update
