#include "ui/images.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "ui/resources.h"

namespace velko::ui {

namespace {

// libpng's simplified API keeps all error state in the png_image; the message buffer is
// part of it, so nothing here can longjmp past our frames.
Error png_error(std::string context, const png_image& image) {
  const char* msg = image.message;
  if (msg[0] == '\0') return Error(std::move(context));
  return Error(std::move(context), Error(msg));
}

// Contribution of source samples to one target sample: [first, first + weights.size()).
// The weights are worked out in double and kept in float, the precision the passes use.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// Box-filter taps: the overlap of each source pixel with the target pixel's span.
std::vector<Taps> area_taps(uint32_t src, uint32_t dst) {
  std::vector<Taps> taps(dst);
  const double scale = static_cast<double>(src) / dst;
  for (uint32_t x = 0; x < dst; ++x) {
    const double start = x * scale;
    const double end = std::min<double>((x + 1) * scale, src);
    const int first = std::min<int>(static_cast<int>(std::floor(start)), static_cast<int>(src) - 1);
    const int last = std::max(first, std::min<int>(static_cast<int>(std::ceil(end)) - 1, static_cast<int>(src) - 1));
    taps[x].first = first;
    for (int i = first; i <= last; ++i) {
      const double w = std::min<double>(end, i + 1) - std::max<double>(start, i);
      taps[x].weights.push_back(static_cast<float>(w > 0 ? w : 0));
    }
    double sum = 0;
    for (float w : taps[x].weights) sum += w;
    if (sum <= 0) {
      taps[x].weights.assign(taps[x].weights.size(), static_cast<float>(1.0 / taps[x].weights.size()));
    } else {
      for (float& w : taps[x].weights) w = static_cast<float>(w / sum);
    }
  }
  return taps;
}

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

// Lanczos taps; when shrinking the kernel is stretched by the scale so every source pixel
// contributes (otherwise the result aliases).
std::vector<Taps> lanczos_taps(uint32_t src, uint32_t dst) {
  std::vector<Taps> taps(dst);
  const double scale = static_cast<double>(src) / dst;
  const double stretch = std::max(scale, 1.0);
  const double support = 3 * stretch;
  for (uint32_t x = 0; x < dst; ++x) {
    const double center = (x + 0.5) * scale;
    int first = static_cast<int>(std::floor(center - support));
    int last = static_cast<int>(std::ceil(center + support));
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(src) - 1);
    taps[x].first = first;
    double sum = 0;
    for (int i = first; i <= last; ++i) {
      const double w = lanczos3((i + 0.5 - center) / stretch);
      taps[x].weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum != 0) {
      for (float& w : taps[x].weights) w = static_cast<float>(w / sum);
    }
  }
  return taps;
}

// Separable resampling in premultiplied floating point, then back to straight 8-bit. Each
// source row is premultiplied once into a float buffer; the taps then run over four
// adjacent floats per pixel, which the compiler keeps in one vector register.
RgbaImage resample(const RgbaImage& src, uint32_t width, uint32_t height, const std::vector<Taps>& tx,
                   const std::vector<Taps>& ty) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return out;

  // Horizontal pass: src.height rows of `width` premultiplied pixels.
  std::vector<float> row(static_cast<size_t>(src.width) * 4);
  std::vector<float> mid(static_cast<size_t>(width) * src.height * 4);
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = &src.pixels[static_cast<size_t>(y) * src.width * 4];
    for (uint32_t x = 0; x < src.width; ++x) {
      const float a = in[x * 4 + 3] * (1.0f / 255.0f);
      row[x * 4 + 0] = in[x * 4 + 0] * a;
      row[x * 4 + 1] = in[x * 4 + 1] * a;
      row[x * 4 + 2] = in[x * 4 + 2] * a;
      row[x * 4 + 3] = a;
    }
    float* o = &mid[static_cast<size_t>(y) * width * 4];
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      float acc[4] = {0, 0, 0, 0};
      const std::vector<float>& w = tx[x].weights;
      const float* p = &row[static_cast<size_t>(tx[x].first) * 4];
      for (size_t k = 0; k < w.size(); ++k, p += 4) {
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::memcpy(o, acc, sizeof acc);
    }
  }
  // Vertical pass, a whole target row at a time, and conversion back to straight alpha.
  std::vector<float> acc(static_cast<size_t>(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const std::vector<float>& w = ty[y].weights;
    for (size_t k = 0; k < w.size(); ++k) {
      const float* p = &mid[static_cast<size_t>(ty[y].first + k) * width * 4];
      const float wk = w[k];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += wk * p[i];
    }
    uint8_t* o = &out.pixels[static_cast<size_t>(y) * width * 4];
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      const float* px = &acc[static_cast<size_t>(x) * 4];
      const float a = std::clamp(px[3], 0.0f, 1.0f);
      o[3] = static_cast<uint8_t>(std::lround(a * 255));
      if (o[3] == 0) continue;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::lround(std::clamp(px[c] / px[3], 0.0f, 255.0f)));
    }
  }
  return out;
}

}  // namespace

Result<RgbaImage> decode_png(std::string_view png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return png_error("PNG dekódolása sikertelen", image);
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  // Sizes beyond what any embedded image has are refused before allocating.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return Error("PNG dekódolása sikertelen", Error("a kép mérete nem megengedett"));
  }
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    Error err = png_error("PNG dekódolása sikertelen", image);
    png_image_free(&image);
    return err;
  }
  return out;
}

Result<std::string> encode_png(const RgbaImage& img) {
  if (img.width == 0 || img.height == 0 || img.pixels.size() != static_cast<size_t>(img.width) * img.height * 4) {
    return Error("PNG kódolása sikertelen", Error("érvénytelen képméret"));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, img.pixels.data(), 0, nullptr)) {
    return png_error("PNG kódolása sikertelen", image);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, img.pixels.data(), 0, nullptr)) {
    return png_error("PNG kódolása sikertelen", image);
  }
  out.resize(size);
  return out;
}

RgbaImage scale_area_average(const RgbaImage& source, uint32_t width, uint32_t height) {
  if (source.width == 0 || source.height == 0) return resample(source, width, height, {}, {});
  return resample(source, width, height, area_taps(source.width, width), area_taps(source.height, height));
}

RgbaImage scale_lanczos3(const RgbaImage& source, uint32_t width, uint32_t height) {
  if (source.width == 0 || source.height == 0) return resample(source, width, height, {}, {});
  return resample(source, width, height, lanczos_taps(source.width, width), lanczos_taps(source.height, height));
}

RgbaImage solid_image(uint32_t width, uint32_t height, const uint8_t rgba[4]) {
  RgbaImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < img.pixels.size(); i += 4) std::memcpy(&img.pixels[i], rgba, 4);
  return img;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t{uint8_t(b[at])} << 24) | (uint32_t{uint8_t(b[at + 1])} << 16) | (uint32_t{uint8_t(b[at + 2])} << 8) |
         uint8_t(b[at + 3]);
}

// The artwork is drawn at the sizes the pages show: such an image goes out as it is, with no
// decoding and encoding on the start-up path. Only the header is read; a broken body still
// shows as a broken image in the page, as any other bad PNG would.
bool is_rgba_png_of_size(std::string_view png, uint32_t n) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  return png.size() > 33 && png.substr(0, 16) == kSignature && be32(png, 16) == n && be32(png, 20) == n &&
         png[24] == 8 && png[25] == 6;
}

}  // namespace

std::string png_data_uri(std::string_view png, uint32_t n) {
  if (is_rgba_png_of_size(png, n)) return "data:image/png;base64," + base64_encode(png);
  Result<RgbaImage> decoded = decode_png(png);
  RgbaImage source = decoded.ok() ? std::move(decoded).value() : solid_image(1, 1, kBrandGreen);
  Result<std::string> encoded = encode_png(scale_area_average(source, n, n));
  // Encoding a well-formed buffer only fails when memory runs out; the page then shows no
  // image rather than a broken one.
  if (!encoded.ok()) return "data:image/png;base64,";
  return "data:image/png;base64," + base64_encode(*encoded);
}

// Function-local statics: C++ guarantees one initialisation even when several threads
// arrive at once, and the others wait for it.
const std::string& favicon_data_uri() {
  static const std::string uri = png_data_uri(resource_or_empty(res::kFaviconPng), 32);
  return uri;
}

const std::string& brand_logo_dark_data_uri() {
  static const std::string uri = png_data_uri(resource_or_empty(res::kLogoDarkPng), 96);
  return uri;
}

const std::string& brand_logo_light_data_uri() {
  static const std::string uri = png_data_uri(resource_or_empty(res::kLogoLightPng), 96);
  return uri;
}

const std::string& newtab_logo_data_uri() {
  static const std::string uri = "data:image/svg+xml;base64," + base64_encode(resource_or_empty(res::kNewTabLogoSvg));
  return uri;
}

std::string_view internal_favicon_png() { return resource_or_empty(res::kFaviconPng); }

Result<WindowIcons> window_icons() {
  Result<RgbaImage> logo = decode_png(resource_or_empty(res::kWindowIconPng));
  if (!logo.ok()) return std::move(logo).error().wrap("Ablakikon készítése sikertelen");
  RgbaImage small = scale_lanczos3(*logo, 32, 32);
  RgbaImage big = logo->width == 256 && logo->height == 256 ? std::move(logo).value() : scale_lanczos3(*logo, 256, 256);
  return WindowIcons{std::move(small), std::move(big)};
}

}  // namespace velko::ui
