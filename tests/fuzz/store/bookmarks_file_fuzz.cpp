/*
 * Feeds arbitrary bytes to the bookmarks file parser and traps when the bookmarks collected from a
 * parsed file hold an address that is neither http nor https.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/bookmark_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = velko::parse_bookmarks_file(text);
  if (file) {
    for (const auto& [url, name] : velko::collect_web_bookmarks(*file)) {
      // Only web addresses may come out of the walk.
      if (!url.starts_with("http://") && !url.starts_with("https://")) __builtin_trap();
    }
  }
  (void)velko::profile_sort_key(text);
  return 0;
}
