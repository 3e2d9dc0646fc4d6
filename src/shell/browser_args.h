#pragma once

#include <string>
#include <string_view>

namespace velko {

inline constexpr std::string_view kVersion = "0.1.3";

// The user agent of every content view.
inline constexpr std::string_view kContentUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36 Edg/131.0.0.0 VELKO/0.1.3";

// The engine switches every view is created with. Passing them replaces the engine's own
// defaults, so nothing else (no autoplay, no proxy switch) is ever added.
std::string browser_arguments(bool hardware_acceleration_enabled);

}  // namespace velko
