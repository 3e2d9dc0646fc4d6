#pragma once

#include <cstdint>

namespace velko {

// A rectangle in physical pixels, relative to the window's client area.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  bool operator==(const Rgba&) const = default;
};

// The content views' default background before a page paints; equal to the chrome
// page's own dark and light backgrounds so switching tabs does not flash.
inline constexpr Rgba kDarkBackground{14, 15, 16, 255};
inline constexpr Rgba kLightBackground{244, 245, 246, 255};
inline constexpr Rgba kTransparent{0, 0, 0, 0};

}  // namespace velko
