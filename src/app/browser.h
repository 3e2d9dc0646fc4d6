#pragma once

#include "app/startup.h"
#include "base/result.h"
#include "platform/platform.h"

namespace velko {

// Start-up from the blocker on (the steps after the settings), then the event loop.
// Returns the loop's exit code, or the fatal error of a step that cannot be skipped.
Result<int> run_browser(StartupCore core, Platform& platform);

}  // namespace velko
