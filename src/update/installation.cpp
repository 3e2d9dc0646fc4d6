/*
 * Works out how the running browser was installed by probing the disk, and names and cleans up the
 * folders an update leaves beside a per-user install. Nothing is cached, so an answer reflects the
 * disk at the moment of the call. The folder names come from the installed folder alone, which
 * lets separate runs agree on them.
 */
#include "update/installation.h"

#include <unistd.h>

#include <system_error>

#include "base/log.h"

namespace velko::update {

namespace {

constexpr log::Logger kLog("velko_update");

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  // The link itself is examined, so a symlink does not count as a file; a failed lookup also gives
  // false.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
}

bool writable(const std::filesystem::path& p) { return ::access(p.c_str(), W_OK) == 0; }

std::filesystem::path with_suffix(const std::filesystem::path& dir, const char* suffix) {
  std::filesystem::path p = dir;
  // Appends without a separator: "/a/velko" becomes the sibling "/a/velko.new", not a child.
  p += suffix;
  return p;
}

}  // namespace

Installation detect_installation(const std::filesystem::path& executable, const std::optional<std::string>& appimage) {
  if (appimage && !appimage->empty()) return {InstallKind::AppImage, *appimage};
  const std::filesystem::path dir = executable.parent_path();
  const std::filesystem::path holder = dir.parent_path();
  // The holder must be writable too, because renaming a folder changes its parent.
  if (!dir.empty() && !holder.empty() && dir.filename() != "" && is_file(dir / "VERSION") &&
      is_file(dir / "uninstall.sh") && writable(dir) && writable(holder)) {
    return {InstallKind::UserArchive, dir};
  }
  return {InstallKind::System, executable};
}

std::filesystem::path staged_folder(const std::filesystem::path& dir) { return with_suffix(dir, ".new"); }
std::filesystem::path previous_folder(const std::filesystem::path& dir) { return with_suffix(dir, ".old"); }

void retire_previous_install(const std::filesystem::path& dir) {
  const std::filesystem::path old = previous_folder(dir);
  std::error_code ec;
  // A dangling link still counts as present here.
  if (!std::filesystem::exists(std::filesystem::symlink_status(old, ec))) return;
  std::filesystem::remove_all(old, ec);
  if (ec) {
    kLog.warn("Az előző verzió mappája nem törölhető", {{"path", old.string()}, {"error", ec.message()}});
    return;
  }
  kLog.info("Frissítés kész: az előző verzió mappája törölve", {{"path", old.string()}});
}

}  // namespace velko::update
