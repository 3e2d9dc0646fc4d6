#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velko {

// The profile folders of this user. Start-up creates the first four, in this order.
struct ProfileDirs {
  std::filesystem::path data;     // history.sqlite and the web-view profile
  std::filesystem::path cache;    // updates/
  std::filesystem::path config;   // settings.json
  std::filesystem::path webview;  // everything the web engine stores
};

struct PowerStatus {
  bool on_battery = false;
  bool battery_saver = false;
};

// Another browser whose profiles bookmark import reads.
struct BrowserProfileRoot {
  std::filesystem::path user_data;  // the folder holding "Default", "Profile 1", ...
  std::string display;              // how an error message names that folder
};

// Operating-system services. Everything that depends on where and on what the browser
// runs comes through here, so the rest of the code reads no environment of its own.
class Platform {
 public:
  virtual ~Platform() = default;

  // Fails with "Nem sikerült meghatározni a VELKO adatkönyvtárakat" when the user's
  // folders cannot be found.
  virtual Result<ProfileDirs> profile_dirs() const = 0;
  // The user's Downloads folder, or the empty path.
  virtual std::filesystem::path default_downloads_dir() const = 0;
  // Where "chrome" or "edge" keeps its profiles; nullopt for an unknown source.
  virtual std::optional<BrowserProfileRoot> browser_profile_root(const std::string& source) const = 0;

  // Resident memory of this process in bytes, if it can be read.
  virtual std::optional<uint64_t> resident_memory_bytes() const = 0;
  virtual PowerStatus power_status() const = 0;
  // Hands heap memory that is free again back to the system (after views were closed or
  // pages loaded). Called from any thread.
  virtual void release_free_memory() {}

  // Shows the file selected in the desktop's file manager; never through a shell.
  virtual Status reveal_file(const std::filesystem::path& path) = 0;
  virtual std::filesystem::path own_executable() const = 0;
  // Starts a process from an argument vector (no shell), detached and not waited for.
  virtual Status start_detached(const std::vector<std::string>& argv) = 0;
};

}  // namespace velko
