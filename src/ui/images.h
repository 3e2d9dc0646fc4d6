#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velko::ui {

// An 8-bit RGBA image, rows top to bottom, four bytes per pixel, not premultiplied.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4

  bool operator==(const RgbaImage&) const = default;
};

// The brand green #5cff7a, opaque: what an image that cannot be decoded turns into.
inline constexpr uint8_t kBrandGreen[4] = {92, 255, 122, 255};

// Decodes a PNG of any colour type and bit depth and converts it to 8-bit RGBA.
Result<RgbaImage> decode_png(std::string_view png);

// Encodes as an 8-bit RGBA PNG.
Result<std::string> encode_png(const RgbaImage& image);

// Scales to exactly width×height (the aspect ratio is not kept) by area averaging: every
// target pixel is the coverage-weighted average of the source pixels under its area. The
// colour channels are weighted by alpha, so fully transparent pixels lend no colour to an
// edge. Used for the small data-URI images, where a box filter gives clean thumbnails.
RgbaImage scale_area_average(const RgbaImage& source, uint32_t width, uint32_t height);

// Scales with a Lanczos filter of support 3 (widened by the scale factor when shrinking),
// separable, alpha-weighted. Used for the window icons.
RgbaImage scale_lanczos3(const RgbaImage& source, uint32_t width, uint32_t height);

// A width×height image of one colour.
RgbaImage solid_image(uint32_t width, uint32_t height, const uint8_t rgba[4]);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// "data:image/png;base64," and the Base64 of `png` itself when it already is an n×n 8-bit
// RGBA PNG; otherwise of a freshly encoded PNG of it scaled to n×n by area averaging. A PNG
// that does not decode becomes a solid brand-green square.
std::string png_data_uri(std::string_view png, uint32_t n);

// The four images the pages show, each computed on first use and kept for the life of the
// process; safe to call from several threads at once.
const std::string& favicon_data_uri();           // internal favicon, 32×32
const std::string& brand_logo_dark_data_uri();   // brand logo for dark themes, 96×96
const std::string& brand_logo_light_data_uri();  // brand logo for light themes, 96×96
const std::string& newtab_logo_data_uri();       // new-tab logo, vector (SVG)

// The internal favicon exactly as embedded (served as "favicon.png").
std::string_view internal_favicon_png();

// The WARN line start-up logs when `window_icons` fails; the window is then made without icons.
inline constexpr std::string_view kWindowIconWarning = "VELKO ablakikon betöltése sikertelen — logo.png ellenőrzése";

// The window's small (32×32) and big (256×256) icons, from the 256-pixel window icon.
struct WindowIcons {
  RgbaImage small;
  RgbaImage big;
};
Result<WindowIcons> window_icons();

}  // namespace velko::ui
