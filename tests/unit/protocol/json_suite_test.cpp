// The JSON reader under the message protocol, run over every document of JSONTestSuite:
// y_ must be accepted, n_ rejected, i_ either, but none may crash or hang.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/fs.h"
#include "base/json.h"
#include "protocol/from_ui.h"

namespace velko {
namespace {

TEST(JsonTestSuite, AcceptsEveryYAndRejectsEveryNDocument) {
  const std::filesystem::path dir = std::filesystem::path(VELKO_TESTDATA_DIR) / "json" / "test_parsing";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int y = 0, n = 0, i = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    auto bytes = fs::read_file(path);
    ASSERT_TRUE(bytes.ok()) << name;
    auto parsed = json::parse(*bytes);
    // The message parser sits on the same reader; it must fail cleanly on all of these.
    auto msg = protocol::parse_from_ui(*bytes);
    if (name.starts_with("y_")) {
      ++y;
      EXPECT_TRUE(parsed.ok()) << name << ": " << parsed.error().display();
      if (parsed.ok()) {
        // What was read writes back to JSON that reads the same.
        std::string compact = json::to_compact(*parsed);
        auto again = json::parse(compact);
        ASSERT_TRUE(again.ok()) << name;
        EXPECT_EQ(json::to_compact(*again), compact) << name;
      }
    } else if (name.starts_with("n_")) {
      ++n;
      EXPECT_FALSE(parsed.ok()) << name << " was accepted";
      EXPECT_FALSE(msg.ok()) << name;
      if (!parsed.ok()) {
        EXPECT_NE(parsed.error().context().find(" at line "), std::string::npos) << name;
      }
    } else if (name.starts_with("i_")) {
      ++i;
    }
  }
  EXPECT_EQ(y, 95);
  EXPECT_EQ(n, 188);
  EXPECT_EQ(i, 35);
}

}  // namespace
}  // namespace velko
