/*
 * Turns a platform into a usable profile: start_core resolves the folders, creates them, and only
 * then reads the settings from the config folder. A folder error ends the start and is returned,
 * while a failed settings write is ignored. The start time is taken before this work, so later
 * elapsed_ms lines include it.
 */
#include "app/startup.h"

#include <cstdlib>
#include <system_error>

#include "base/fs.h"
#include "base/log.h"

namespace velko {
namespace {
constexpr log::Logger kLog("velko");
}

Status create_profile_dirs(const ProfileDirs& dirs) {
  for (const auto* dir : {&dirs.data, &dirs.cache, &dirs.config, &dirs.webview}) {
    if (auto st = fs::create_directories(*dir); !st) return st;
  }
  return {};
}

long long elapsed_ms(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

Result<StartupCore> start_core(Platform& platform) {
  kLog.info("VELKO indul…");
  StartupCore core;
  core.started = std::chrono::steady_clock::now();

  auto dirs = platform.profile_dirs();
  if (!dirs) return std::move(dirs).error();
  core.dirs = std::move(dirs).value();
  if (auto st = create_profile_dirs(core.dirs); !st) return std::move(st).error();

  ::setenv("WEBVIEW2_USER_DATA_FOLDER", core.dirs.webview.c_str(), 1);
  kLog.info("WebView2 user-data mappa beállítva", {{"path", core.dirs.webview.string()}});

  auto settings_path = core.dirs.config / "settings.json";
  core.settings = load_settings(settings_path, platform.default_downloads_dir().string());
  // Writes the file only when none can be found, so existing settings are not overwritten here.
  if (!fs::metadata_readable(settings_path)) (void)save_settings(core.settings, settings_path);
  return core;
}

}  // namespace velko
