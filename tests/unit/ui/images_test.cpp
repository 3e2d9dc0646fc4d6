/*
 * Checks the PNG codec, the base64 encoder, both scalers, the data URI builders and the window
 * icons, mostly on small pictures whose results can be worked out by hand. Test pictures come from
 * make and single pixels are read back with at. Data URIs pass through decode_uri, which strips
 * the prefix, undoes the base64 with a decoder written here and hands the bytes to decode_png, so
 * a base64 mistake cannot cancel itself out. The embedded image tests also compare addresses,
 * because callers receive references to strings that are kept.
 */
#include "ui/images.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "ui/resources.h"

namespace velko::ui {
namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";

// Pixels are listed row by row from the top left. The size check matters because at indexes the
// vector without a bounds check: a 3×1 image needs exactly 12 bytes.
RgbaImage make(uint32_t w, uint32_t h, std::initializer_list<std::array<uint8_t, 4>> px) {
  RgbaImage img{w, h, {}};
  for (const auto& p : px) img.pixels.insert(img.pixels.end(), p.begin(), p.end());
  EXPECT_EQ(img.pixels.size(), size_t{w} * h * 4);
  return img;
}

std::array<uint8_t, 4> at(const RgbaImage& img, uint32_t x, uint32_t y) {
  // Widening y first keeps the whole index in size_t. Pixel (1, 0) starts at byte 4, whatever the
  // width.
  const uint8_t* p = &img.pixels[(size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::string base64_decode(std::string_view s) {
  std::string out;
  // bits is the number of collected bits minus 8, so it turns non-negative once a whole byte is
  // ready. For "Zg==", Z (25) leaves bits at -2 and g (32) brings it to 4; val is then 25 * 64 +
  // 32 = 1632, and 1632 >> 4 is 102, the letter f.
  int val = 0, bits = -8;
  for (char c : s) {
    if (c == '=') break;
    const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* f = std::strchr(k, c);
    // strchr also finds the alphabet's terminating NUL, so a NUL in the input has to be rejected
    // separately.
    if (!f || c == '\0') return "<invalid>";
    val = (val << 6) | static_cast<int>(f - k);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

RgbaImage decode_uri(const std::string& uri) {
  EXPECT_EQ(uri.substr(0, kPrefix.size()), kPrefix);
  auto img = decode_png(base64_decode(std::string_view(uri).substr(kPrefix.size())));
  EXPECT_TRUE(img.ok());
  // A failed decode has already been recorded as a test failure; the empty image lets the caller's
  // comparisons run instead of reading a missing value.
  return img.ok() ? *img : RgbaImage{};
}

// A PNG in another colour type, written straight through libpng.
std::string encode_gray(uint32_t w, uint32_t h, const std::vector<uint8_t>& gray) {
  png_image image;
  // libpng's simplified API requires a zeroed struct with the version set before its first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // This call only computes the size of the encoded file. A row stride of 0 means tightly packed
  // rows.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, gray.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, gray.data(), 0, nullptr));
  // The write call stores the number of bytes it used in size, so the buffer is cut to that.
  out.resize(size);
  return out;
}

TEST(Png, EncodeThenDecodeGivesTheSamePixels) {
  std::mt19937 rng(7);
  // Unequal sides reveal swapped dimensions, and the fixed seed gives the same noise, alpha
  // included, on every run. Premultiplying colour by alpha anywhere on the way would lose bits and
  // fail the comparison.
  RgbaImage img{13, 7, {}};
  for (int i = 0; i < 13 * 7 * 4; ++i) img.pixels.push_back(static_cast<uint8_t>(rng()));
  auto png = encode_png(img);
  ASSERT_TRUE(png.ok());
  // Byte 0 of a PNG signature is 0x89; the three letters follow it.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  auto back = decode_png(*png);
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(*back, img);
}

TEST(Png, OtherColourTypesAreConvertedToRgba) {
  auto back = decode_png(encode_gray(2, 1, {100, 200}));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->width, 2u);
  // One gray sample has to fill all three colour channels, and since the file has no alpha the
  // pixel comes out opaque.
  EXPECT_EQ(at(*back, 0, 0), (std::array<uint8_t, 4>{100, 100, 100, 255}));
  EXPECT_EQ(at(*back, 1, 0), (std::array<uint8_t, 4>{200, 200, 200, 255}));
}

TEST(Png, BrokenInputIsAnError) {
  std::mt19937 rng(3);
  RgbaImage noisy{32, 32, {}};
  for (int i = 0; i < 32 * 32 * 4; ++i) noisy.pixels.push_back(static_cast<uint8_t>(rng()));
  auto good = encode_png(noisy);
  ASSERT_TRUE(good.ok());
  std::string bad_crc = *good;
  bad_crc[40] ^= 0x55;  // inside the image data: its checksum no longer matches
  // Twenty bytes hold the 8-byte signature, the 8-byte IHDR chunk header and the 4-byte width, but
  // not the height.
  for (std::string bad :
       {std::string(), std::string("not a png"), good->substr(0, 20), good->substr(0, good->size() / 2), bad_crc}) {
    auto r = decode_png(bad);
    ASSERT_FALSE(r.ok()) << bad.size();
    EXPECT_EQ(r.error().context(), "PNG dekódolása sikertelen");
  }
  // A 2×2 image needs 16 bytes and this one has 3, so encoding it would read past the end of the
  // vector.
  EXPECT_FALSE(encode_png(RgbaImage{2, 2, {1, 2, 3}}).ok());
  EXPECT_FALSE(encode_png(RgbaImage{}).ok());
}

TEST(Base64, StandardAlphabetWithPadding) {
  // Input lengths 0 to 6 cover every remainder modulo 3, and so each padding form. The last row
  // splits into the 6-bit values 62, 63, 63, 62, which reach the two symbols at the end of the
  // alphabet.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xfe", "+//+"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(AreaAverage, EachTargetPixelAveragesTheSourceItCovers) {
  // 3 → 2: the middle source pixel is split half and half.
  auto row = scale_area_average(make(3, 1, {{0, 0, 0, 255}, {90, 90, 90, 255}, {180, 180, 180, 255}}), 2, 1);
  // Each target pixel covers 1.5 source pixels: (0 + 90 / 2) / 1.5 = 30 on the left and (90 / 2 +
  // 180) / 1.5 = 150 on the right.
  EXPECT_EQ(at(row, 0, 0), (std::array<uint8_t, 4>{30, 30, 30, 255}));
  EXPECT_EQ(at(row, 1, 0), (std::array<uint8_t, 4>{150, 150, 150, 255}));

  // 2×2 → 1×1: the plain mean.
  auto one =
      scale_area_average(make(2, 2, {{0, 0, 0, 255}, {100, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 40, 255}}), 1, 1);
  EXPECT_EQ(at(one, 0, 0), (std::array<uint8_t, 4>{25, 50, 10, 255}));
}

TEST(AreaAverage, TransparentPixelsLendNoColour) {
  auto px = scale_area_average(make(2, 1, {{255, 0, 0, 255}, {0, 0, 0, 0}}), 1, 1);
  // Colour is weighted by alpha, so the clear pixel adds nothing and red stays 255; a plain mean
  // would darken it to 128. Alpha itself is averaged: 255 / 2 = 127.5, rounded up to 128.
  EXPECT_EQ(at(px, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 128}));
}

TEST(AreaAverage, ExactSizeAspectNotKeptAndUpscaleRepeats) {
  // One axis shrinks from 10 to 4 while the other grows from 2 to 9, so both directions run in a
  // single call.
  auto wide = scale_area_average(solid_image(10, 2, kBrandGreen), 4, 9);
  EXPECT_EQ(wide.width, 4u);
  EXPECT_EQ(wide.height, 9u);
  EXPECT_EQ(wide, solid_image(4, 9, kBrandGreen));
  EXPECT_EQ(scale_area_average(make(1, 1, {{1, 2, 3, 4}}), 3, 3).pixels.size(), 36u);
  EXPECT_EQ(at(scale_area_average(make(1, 1, {{1, 2, 3, 255}}), 3, 3), 2, 2), (std::array<uint8_t, 4>{1, 2, 3, 255}));
}

TEST(Lanczos, KeepsFlatColourAndSize) {
  for (auto [w, h] : {std::pair{32u, 32u}, {256u, 256u}, {5u, 3u}}) {
    auto out = scale_lanczos3(solid_image(97, 61, kBrandGreen), w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    // Lanczos weights include negative ones, so a flat colour survives only if the weights of each
    // target pixel add up to one, also at the borders where part of the kernel falls outside the
    // image.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(at(out, x, y), (std::array<uint8_t, 4>{92, 255, 122, 255}));
  }
}

TEST(Lanczos, SharpEdgeStaysOnItsSideWhenHalving) {
  // Left half black, right half white, 16 → 8 wide: the outer columns keep their colour.
  RgbaImage img{16, 1, {}};
  for (int x = 0; x < 16; ++x) {
    const uint8_t v = x < 8 ? 0 : 255;
    img.pixels.insert(img.pixels.end(), {v, v, v, 255});
  }
  auto out = scale_lanczos3(img, 8, 1);
  // The small tolerances leave room for ringing and rounding. Columns 3 and 4 meet at the edge, so
  // only their order is checked.
  EXPECT_LE(at(out, 0, 0)[0], 5);
  EXPECT_GE(at(out, 7, 0)[0], 250);
  EXPECT_LT(at(out, 3, 0)[0], at(out, 4, 0)[0]);
}

TEST(DataUri, ScalesToTheRequestedSquare) {
  auto png = encode_png(solid_image(40, 10, kBrandGreen));
  ASSERT_TRUE(png.ok());
  auto img = decode_uri(png_data_uri(*png, 12));
  EXPECT_EQ(img.width, 12u);
  EXPECT_EQ(img.height, 12u);
}

TEST(DataUri, AnImageAlreadyAtSizeGoesOutUnchanged) {
  // An 8-bit RGBA square of the asked size is sent as it is; any other size or format is
  // re-encoded at the asked size.
  auto exact = encode_png(solid_image(12, 12, kBrandGreen));
  auto wrong_size = encode_png(solid_image(12, 13, kBrandGreen));
  ASSERT_TRUE(exact.ok() && wrong_size.ok());
  // String equality shows that the file's own bytes were sent, not just the same picture.
  EXPECT_EQ(png_data_uri(*exact, 12), "data:image/png;base64," + base64_encode(*exact));
  EXPECT_NE(png_data_uri(*exact, 11), "data:image/png;base64," + base64_encode(*exact));
  EXPECT_EQ(decode_uri(png_data_uri(*exact, 11)).width, 11u);
  // The width already fits and only the height is off by one, so a check of the width alone would
  // let this file through.
  EXPECT_EQ(decode_uri(png_data_uri(*wrong_size, 12)).height, 12u);
  // A file that claims the size in a header with a broken signature is not trusted.
  std::string forged = *exact;
  forged[1] = 'X';
  // Passing the forged bytes through would make decode_uri fail. The green fallback square happens
  // to equal the original picture, so the pixels match.
  EXPECT_EQ(decode_uri(png_data_uri(forged, 12)), solid_image(12, 12, kBrandGreen));
}

TEST(DataUri, UndecodableImageBecomesABrandGreenSquare) {
  // The second input starts like a PNG but breaks off from the 8-byte signature after four bytes.
  for (std::string_view bad : {std::string_view(), std::string_view("\x89PNG garbage")}) {
    auto img = decode_uri(png_data_uri(bad, 5));
    EXPECT_EQ(img, solid_image(5, 5, kBrandGreen));
  }
}

TEST(EmbeddedImages, AreEightBitRgbaAtTheirSizes) {
  const std::tuple<std::string_view, uint32_t, uint32_t> cases[] = {{res::kFaviconPng, 32, 32},
                                                                    {res::kLogoDarkPng, 96, 96},
                                                                    {res::kLogoLightPng, 96, 96},
                                                                    {res::kWindowIconPng, 256, 256}};
  for (auto [name, w, h] : cases) {
    std::string_view png = resource_or_empty(name);
    // The signature (8 bytes) and the complete IHDR chunk (25 bytes) make 33, so the offsets read
    // below are in range.
    ASSERT_GT(png.size(), 33u) << name;
    // IHDR: width, height, bit depth 8, colour type 6 (RGBA).
    auto be32 = [&](size_t off) {
      // char may be signed; without the uint8_t casts a byte of 0x80 or more would be
      // sign-extended and spoil the sum.
      return (uint32_t{uint8_t(png[off])} << 24) | (uint32_t{uint8_t(png[off + 1])} << 16) |
             (uint32_t{uint8_t(png[off + 2])} << 8) | uint8_t(png[off + 3]);
    };
    EXPECT_EQ(be32(16), w) << name;
    EXPECT_EQ(be32(20), h) << name;
    EXPECT_EQ(png[24], 8) << name;
    EXPECT_EQ(png[25], 6) << name;
    EXPECT_TRUE(decode_png(png).ok()) << name;
  }
  EXPECT_EQ(internal_favicon_png(), resource_or_empty(res::kFaviconPng));
}

TEST(EmbeddedImages, DataUrisHaveTheirSizesAndAreKept) {
  const std::tuple<const std::string& (*)(), uint32_t> cases[] = {
      {favicon_data_uri, 32}, {brand_logo_dark_data_uri, 96}, {brand_logo_light_data_uri, 96}};
  for (auto [fn, n] : cases) {
    const std::string& uri = fn();
    auto img = decode_uri(uri);
    EXPECT_EQ(img.width, n);
    EXPECT_EQ(img.height, n);
    // The artwork is not a flat fallback square.
    EXPECT_NE(img, solid_image(n, n, kBrandGreen));
    // A second call returns the same string object, so a reference may be held on to.
    EXPECT_EQ(&fn(), &uri);
  }
}

TEST(EmbeddedImages, NewTabLogoIsTheVectorArtworkAsItIs) {
  const std::string& uri = newtab_logo_data_uri();
  const std::string_view prefix = "data:image/svg+xml;base64,";
  ASSERT_EQ(uri.substr(0, prefix.size()), prefix);
  const std::string svg = base64_decode(std::string_view(uri).substr(prefix.size()));
  EXPECT_EQ(svg, resource_or_empty(res::kNewTabLogoSvg));
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"), std::string::npos);
  EXPECT_EQ(&newtab_logo_data_uri(), &uri);
}

TEST(EmbeddedImages, ConcurrentFirstUseYieldsOneValue) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  // i is captured by value because the loop goes on changing it while the threads run. Each thread
  // writes its own slot, so seen needs no lock.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &brand_logo_light_data_uri(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(decode_uri(*seen[0]).width, 96u);
}

TEST(WindowIcons, SmallAndBigFromTheWindowIcon) {
  auto icons = window_icons();
  ASSERT_TRUE(icons.ok()) << icons.error().display();
  EXPECT_EQ(icons->small.width, 32u);
  EXPECT_EQ(icons->small.height, 32u);
  EXPECT_EQ(icons->big.width, 256u);
  EXPECT_EQ(icons->big.pixels.size(), 256u * 256 * 4);
  // The mark is drawn on a transparent ground: corners clear, centre column has green.
  EXPECT_EQ(at(icons->big, 0, 0)[3], 0);
  bool green = false;
  for (uint32_t y = 0; y < 256; ++y) {
    auto p = at(icons->big, 128, y);
    // The red limit keeps white pixels out, while the brand green (92, 255, 122) passes when
    // nearly opaque.
    green = green || (p[3] > 200 && p[1] > 200 && p[0] < 160);
  }
  EXPECT_TRUE(green);
}

}  // namespace
}  // namespace velko::ui
