#include "ui/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velko::ui {
namespace {

namespace fs = std::filesystem;

std::string read_source_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file in the resources folder is embedded byte for byte under its relative name,
// including files other parts of the program add there.
TEST(Resources, EveryFileUnderTheFolderIsEmbeddedByteForByte) {
  const fs::path dir = fs::path(VELKO_SOURCE_DIR) / "src/ui/resources";
  std::vector<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), dir).generic_string();
    on_disk.push_back(rel);
    auto embedded = resource(rel);
    ASSERT_TRUE(embedded.has_value()) << rel;
    EXPECT_EQ(*embedded, read_source_file(entry.path())) << rel;
  }
  std::sort(on_disk.begin(), on_disk.end());
  const auto names = resource_names();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), on_disk);
}

TEST(Resources, TheLibrarysOwnFilesArePresent) {
  for (auto name :
       {res::kChromeHtml, res::kChromeCss, res::kChromeJs, res::kHudHtml, res::kHudCss, res::kHudJs, res::kFaviconPng,
        res::kLogoDarkPng, res::kLogoLightPng, res::kNewTabLogoSvg, res::kWindowIconPng}) {
    EXPECT_FALSE(resource_or_empty(name).empty()) << name;
  }
}

TEST(Resources, UnknownOrNearMissNamesFindNothing) {
  for (std::string_view name : {"", "missing.html", "CHROME.HTML", "/chrome.html", "chrome.html ", "images", "images/",
                                "./chrome.html", "favicon.png"}) {
    EXPECT_FALSE(resource(name).has_value()) << name;
    EXPECT_TRUE(resource_or_empty(name).empty()) << name;
  }
}

// Text resources are followed by a NUL that is not part of them, so a view that needs a
// C string can take the bytes as they are.
TEST(Resources, TextIsNulTerminatedOutsideItsLength) {
  auto html = resource(res::kChromeHtml);
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->back(), '\0');
  EXPECT_EQ(html->data()[html->size()], '\0');
}

}  // namespace
}  // namespace velko::ui
