#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/result.h"
#include "platform/platform.h"

namespace velko {

// What this start was asked for beyond the profile.
struct LaunchContext {
  std::vector<std::string> urls;                // from the command line, already resolved
  std::optional<std::filesystem::path> socket;  // where later starts hand over; none: run alone
};

// Start-up from the blocker on (the steps after the settings), then the event loop.
// Returns the loop's exit code, or the fatal error of a step that cannot be skipped.
// `platform` must live to the end of the process: background threads use it.
Result<int> run_browser(StartupCore core, Platform& platform, LaunchContext launch);

}  // namespace velko
