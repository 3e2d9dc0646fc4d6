#pragma once

#include <filesystem>
#include <optional>
#include <string>

// How the running browser was installed, which decides what an update does: an AppImage and a
// per-user install replace themselves, a system install (the Debian package under /usr) belongs
// to the package manager and only points the user to the release page.
namespace velko::update {

enum class InstallKind { AppImage, UserArchive, System };

struct Installation {
  InstallKind kind = InstallKind::System;
  // AppImage: the image file. UserArchive: the installed folder (~/.local/lib/velko). System:
  // the executable.
  std::filesystem::path location;
};

// `executable` is the running program's real path, `appimage` the APPIMAGE variable's value.
// A per-user install is a folder laid out by the archive's install.sh (the program beside
// "VERSION" and "uninstall.sh") that the user may replace: the folder and the one holding it are
// writable. Everything else counts as a system install.
Installation detect_installation(const std::filesystem::path& executable, const std::optional<std::string>& appimage);

// Beside the installed folder `dir`: where an update is unpacked, and where the replaced
// version waits until the new one has started once.
std::filesystem::path staged_folder(const std::filesystem::path& dir);    // "<dir>.new"
std::filesystem::path previous_folder(const std::filesystem::path& dir);  // "<dir>.old"

// The new version's first start went well: removes the previous version's folder, if any.
// Logs what it removed or why it could not.
void retire_previous_install(const std::filesystem::path& dir);

}  // namespace velko::update
