#pragma once

#include <chrono>

#include "base/result.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace velko {

// What the first start-up steps produce: the profile folders and the loaded settings.
struct StartupCore {
  ProfileDirs dirs;
  Settings settings;
  std::chrono::steady_clock::time_point started;
};

// Start-up up to the settings: logs "VELKO indul…", resolves and creates the profile
// folders, points the web engine at its folder and loads (or first writes) settings.json.
// Logging must already be installed.
Result<StartupCore> start_core(Platform& platform);

// Creates the data, cache, config and web-view folders in that order.
Status create_profile_dirs(const ProfileDirs& dirs);

// Milliseconds since `started`, as the last start-up line reports them.
long long elapsed_ms(std::chrono::steady_clock::time_point started);

}  // namespace velko
