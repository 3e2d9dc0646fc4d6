#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace velko {

// Reads an environment variable; empty optional when unset. Injectable for tests.
using EnvReader = std::function<std::optional<std::string>(const std::string&)>;
EnvReader process_env();

// The XDG base-directory layout: data, cache and config under $XDG_DATA_HOME,
// $XDG_CACHE_HOME and $XDG_CONFIG_HOME (each falling back to its default under $HOME
// when unset or not absolute), each + "velko"; the web-view folder is data + "WebView2".
Result<ProfileDirs> xdg_profile_dirs(const EnvReader& env);

// The XDG user Downloads folder from $XDG_CONFIG_HOME/user-dirs.dirs, else
// $HOME/Downloads, else empty.
std::filesystem::path xdg_downloads_dir(const EnvReader& env);

// Parses the XDG_DOWNLOAD_DIR line of a user-dirs.dirs text ("$HOME/..." or absolute).
std::optional<std::filesystem::path> parse_user_dirs_download(const std::string& text, const std::string& home);

class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(EnvReader env = process_env());

  Result<ProfileDirs> profile_dirs() const override;
  std::filesystem::path default_downloads_dir() const override;
  std::optional<BrowserProfileRoot> browser_profile_root(const std::string& source) const override;
  std::optional<uint64_t> resident_memory_bytes() const override;
  void release_free_memory() override;
  PowerStatus power_status() const override;
  Status reveal_file(const std::filesystem::path& path) override;
  std::filesystem::path own_executable() const override;
  Status start_detached(const std::vector<std::string>& argv) override;

 private:
  EnvReader env_;
};

}  // namespace velko
