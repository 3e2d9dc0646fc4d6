#pragma once

#include "app/startup.h"
#include "base/result.h"
#include "platform/platform.h"

namespace velko {

// Start-up from the blocker on (the steps after the settings), then the event loop.
// Returns the loop's exit code, or the fatal error of a step that cannot be skipped.
// `platform` must live to the end of the process: background threads use it.
Result<int> run_browser(StartupCore core, Platform& platform);

}  // namespace velko
