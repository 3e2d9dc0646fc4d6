#pragma once

#include <string>
#include <string_view>

// What must happen before the application object exists: the engine reads its
// switches and the custom schemes once per process.
namespace velko::qt {

inline constexpr std::string_view kInternalScheme = "velko";

// Appends `browser_args` to QTWEBENGINE_CHROMIUM_FLAGS and registers the `velko` scheme.
// Must run before QApplication is constructed; switches hold for the whole process, so a
// changed hardware-acceleration setting takes effect at the next start. Logs a WARN when
// the environment turned the engine's sandbox off.
void prepare_engine(std::string_view browser_args);

// True when QTWEBENGINE_DISABLE_SANDBOX or a --no-sandbox switch turns the sandbox off.
bool sandbox_disabled();

// The user agent of content views for this engine build.
std::string engine_content_user_agent();

}  // namespace velko::qt
