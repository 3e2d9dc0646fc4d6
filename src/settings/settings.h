#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace velko {

enum class Theme { System, Light, Dark };

std::string_view theme_name(Theme theme);                 // "system", "light", "dark"
std::optional<Theme> parse_theme(std::string_view text);  // exact lower-case names only

inline constexpr std::string_view kNewTabUrl = "velko://localhost/newtab/";
inline constexpr std::string_view kSettingsUrl = "velko://localhost/settings/";
inline constexpr std::string_view kHistoryUrl = "velko://localhost/history/";

// The default search provider: it answers "/search?q=" and the settings page offers it.
inline constexpr std::string_view kDefaultSearchHost = "search.brave.com";
inline constexpr std::string_view kDefaultSearchTemplate = "https://search.brave.com/search?q={query}";
// The search engine older builds used as home page and search; migrated away on load.
inline constexpr std::string_view kLegacySearchHost = "duckduckgo.com";

// The user's preferences. Member order is the order of the file and of the snapshot.
struct Settings {
  uint32_t version = 1;
  std::string homepage{kNewTabUrl};
  std::string search_template{kDefaultSearchTemplate};
  Theme theme = Theme::System;
  uint64_t tab_sleep_after_secs = 300;
  bool battery_saver_auto = false;
  bool blocker_enabled = true;
  bool block_all_cookies = true;
  bool devtools_enabled = false;
  uint64_t shortcut_prune_days = 90;
  bool bookmark_bar_enabled = true;
  std::string downloads_directory;
  bool hardware_acceleration_enabled = true;
  bool disable_background_tab_sleep = true;
  bool reader_side_button_enabled = true;
  // The reading view's look, chosen in its toolbar: text size in CSS pixels (14 to 32),
  // "serif" or "sans", line width "narrow", "medium" or "wide", and colours "system",
  // "light", "sepia" or "dark".
  uint64_t reader_font_size = 19;
  std::string reader_font_family{"serif"};
  std::string reader_line_width{"medium"};
  std::string reader_color_scheme{"system"};
  // What a start shows: "homepage" (the home page in one tab) or "last_session" (the tabs
  // of the previous run).
  std::string on_startup{"homepage"};

  bool operator==(const Settings&) const = default;
};

// A new record: every member at its first-run default.
Settings new_settings(std::string default_downloads_directory);

// Parses the file text strictly. Unknown members are skipped; a repeated known member, a
// value of the wrong type (null included), a fraction or exponent in an integer member,
// or a missing required member fails the whole text. Absent optional members take their
// defaults for an existing file.
Result<Settings> parse_settings(std::string_view text, const std::string& default_downloads_directory);

// Rewrites old home page and search addresses; true when something changed.
bool migrate_settings(Settings& settings);

// Reads, parses (falling back to a new record with a WARN on a parse error) and migrates
// the file; a migrated record is saved back when the file exists. Never fails.
Settings load_settings(const std::filesystem::path& path, const std::string& default_downloads_directory);

// The pretty form of the file: two-space indent, no final line feed.
std::string settings_to_pretty_json(const Settings& settings);
// The compact snapshot handed to the internal pages.
std::string settings_snapshot_json(const Settings& settings);

// Writes the pretty form through a temporary file renamed over `path`.
Status save_settings(const Settings& settings, const std::filesystem::path& path);

// Applies one "settings.write" pair; false (and no change) when the key is unknown or not
// writable, or the value's JSON type does not fit the key.
bool set_setting(Settings& settings, std::string_view key, const json::Value& value);

// The four reading-view members ("reader_font_size", ...), the only keys a page's reader
// toolbar may write.
bool is_reader_setting(std::string_view key);
// Those members as one compact JSON object, handed to the reader script.
std::string reader_prefs_json(const Settings& settings);

}  // namespace velko
