/*
 * Turns the settings record into JSON and back, and holds the rules for changing one value at a
 * time. One table of members drives reading, writing and single changes: a row index found by key
 * picks both the expected type and, through a switch kept in the same order, the field in the
 * record. Loading starts from defaults, lays the parsed file over them, then replaces outdated
 * addresses and saves if that changed anything. A single change touches only the record in memory,
 * so the caller must save it.
 */
#include "settings/settings.h"

#include <array>
#include <system_error>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_settings");

// How a member is read and written: one row per member, in file order.
enum class Type { U32, U64, Bool, Text, ThemeT };

struct Member {
  std::string_view key;
  Type type;
  bool required;  // a missing member fails an existing file
};

// The row index is the link to fields_of: row 4 must be the member that case 4 points at, and the
// row's type must name the pointer that case sets, or the users of the table dereference a null
// pointer. A new member therefore needs a row, a case and a larger array size. The order here is
// also the order in which members are written.
constexpr std::array<Member, 20> kMembers{{
    {"version", Type::U32, false},
    {"homepage", Type::Text, true},
    {"search_template", Type::Text, true},
    {"theme", Type::ThemeT, true},
    {"tab_sleep_after_secs", Type::U64, true},
    {"battery_saver_auto", Type::Bool, true},
    {"blocker_enabled", Type::Bool, false},
    {"block_all_cookies", Type::Bool, false},
    {"devtools_enabled", Type::Bool, true},
    {"shortcut_prune_days", Type::U64, false},
    {"bookmark_bar_enabled", Type::Bool, false},
    {"downloads_directory", Type::Text, false},
    {"hardware_acceleration_enabled", Type::Bool, false},
    {"disable_background_tab_sleep", Type::Bool, false},
    {"reader_side_button_enabled", Type::Bool, false},
    {"reader_font_size", Type::U64, false},
    {"reader_font_family", Type::Text, false},
    {"reader_line_width", Type::Text, false},
    {"reader_color_scheme", Type::Text, false},
    {"on_startup", Type::Text, false},
}};

// Pointers to the members of one record, in the order of kMembers.
struct Fields {
  uint32_t* u32 = nullptr;
  uint64_t* u64 = nullptr;
  bool* b = nullptr;
  std::string* text = nullptr;
  Theme* theme = nullptr;
};

// Sets exactly one pointer for a valid index and leaves the others null, so callers choose which
// one to follow by kMembers[i].type. An index past the table gives all nulls.
Fields fields_of(Settings& s, size_t i) {
  switch (i) {
    case 0: return {.u32 = &s.version};
    case 1: return {.text = &s.homepage};
    case 2: return {.text = &s.search_template};
    case 3: return {.theme = &s.theme};
    case 4: return {.u64 = &s.tab_sleep_after_secs};
    case 5: return {.b = &s.battery_saver_auto};
    case 6: return {.b = &s.blocker_enabled};
    case 7: return {.b = &s.block_all_cookies};
    case 8: return {.b = &s.devtools_enabled};
    case 9: return {.u64 = &s.shortcut_prune_days};
    case 10: return {.b = &s.bookmark_bar_enabled};
    case 11: return {.text = &s.downloads_directory};
    case 12: return {.b = &s.hardware_acceleration_enabled};
    case 13: return {.b = &s.disable_background_tab_sleep};
    case 14: return {.b = &s.reader_side_button_enabled};
    case 15: return {.u64 = &s.reader_font_size};
    case 16: return {.text = &s.reader_font_family};
    case 17: return {.text = &s.reader_line_width};
    case 18: return {.text = &s.reader_color_scheme};
    case 19: return {.text = &s.on_startup};
  }
  return {};
}

std::string position(const json::Value& v) {
  return " at line " + std::to_string(v.line) + " column " + std::to_string(v.column);
}

// Reads one member's value into the record, or explains why it cannot.
std::optional<std::string> read_member(Settings& s, size_t i, const json::Value& v) {
  const Member& m = kMembers[i];
  Fields f = fields_of(s, i);
  auto wrong = [&](std::string_view expected) {
    return "invalid type for `" + std::string(m.key) + "`, expected " + std::string(expected) + position(v);
  };
  switch (m.type) {
    case Type::U32: {
      auto n = v.as_u64();
      // The value is read as 64 bits first, so 4294967296 is refused here rather than wrapping to
      // 0 in the cast below.
      if (!n || *n > UINT32_MAX) return wrong("u32");
      *f.u32 = static_cast<uint32_t>(*n);
      return std::nullopt;
    }
    case Type::U64: {
      auto n = v.as_u64();
      if (!n) return wrong("u64");
      *f.u64 = *n;
      return std::nullopt;
    }
    case Type::Bool:
      if (!v.is_bool()) return wrong("a boolean");
      *f.b = v.boolean;
      return std::nullopt;
    case Type::Text:
      if (!v.is_string()) return wrong("a string");
      *f.text = v.text;
      return std::nullopt;
    case Type::ThemeT: {
      if (!v.is_string()) return wrong("a string");
      auto t = parse_theme(v.text);
      if (!t) return "unknown variant `" + v.text + "`, expected one of `system`, `light`, `dark`" + position(v);
      *f.theme = *t;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_legacy_home(std::string_view s) {
  for (std::string_view scheme : {"https://", "http://"}) {
    for (std::string_view www : {"", "www."}) {
      if (s == std::string(scheme) + std::string(www) + std::string(kLegacySearchHost)) return true;
    }
  }
  return false;
}

void append_member(std::string& out, const Settings& s, size_t i, bool pretty) {
  const Member& m = kMembers[i];
  // fields_of takes a mutable record because the readers write through it; the cast is sound only
  // as long as this function just reads through the pointers.
  Fields f = fields_of(const_cast<Settings&>(s), i);
  if (pretty) out += "  ";
  json::append_quoted(out, m.key);
  out += pretty ? ": " : ":";
  switch (m.type) {
    case Type::U32: out += std::to_string(*f.u32); break;
    case Type::U64: out += std::to_string(*f.u64); break;
    case Type::Bool: out += *f.b ? "true" : "false"; break;
    case Type::Text: json::append_quoted(out, *f.text); break;
    case Type::ThemeT: json::append_quoted(out, theme_name(*f.theme)); break;
  }
}

}  // namespace

std::string_view theme_name(Theme theme) {
  switch (theme) {
    case Theme::System: return "system";
    case Theme::Light: return "light";
    case Theme::Dark: return "dark";
  }
  return "system";
}

std::optional<Theme> parse_theme(std::string_view text) {
  if (text == "system") return Theme::System;
  if (text == "light") return Theme::Light;
  if (text == "dark") return Theme::Dark;
  return std::nullopt;
}

Settings new_settings(std::string default_downloads_directory) {
  Settings s;
  s.downloads_directory = std::move(default_downloads_directory);
  return s;
}

// All or nothing: the first error discards the whole file, including members already read. It
// checks types and theme names but not the narrower value lists that set_setting applies.
Result<Settings> parse_settings(std::string_view text, const std::string& default_downloads_directory) {
  auto parsed = json::parse(text);
  if (!parsed) return std::move(parsed).error();
  const json::Value& root = *parsed;
  if (!root.is_object()) return Error("invalid type: expected struct Settings" + position(root));

  // Defaults for an existing file: the "key absent" column.
  Settings s = new_settings(default_downloads_directory);
  // An existing file without this key means false, whatever a fresh record starts with.
  s.block_all_cookies = false;
  std::array<bool, kMembers.size()> seen{};
  for (const auto& [key, value] : root.members) {
    size_t i = 0;
    while (i < kMembers.size() && kMembers[i].key != key) ++i;
    if (i == kMembers.size()) continue;  // unknown members are skipped whatever they hold
    // Reached only for known keys, since unknown ones were skipped above. A repeated known key is
    // an error instead of the last one winning.
    if (seen[i]) return Error("duplicate field `" + key + "`" + position(value));
    seen[i] = true;
    if (auto err = read_member(s, i, value)) return Error(*err);
  }
  // Runs after the loop because the file may list its members in any order. The first gap in table
  // order is reported, at the position of the whole object, as a missing member has none of its
  // own.
  for (size_t i = 0; i < kMembers.size(); ++i) {
    if (kMembers[i].required && !seen[i]) {
      return Error("missing field `" + std::string(kMembers[i].key) + "`" + position(root));
    }
  }
  return s;
}

// Returns whether anything was replaced, which tells load_settings to write the file again.
// Trimming serves the comparisons only: an address that matches nothing keeps its surrounding
// spaces.
bool migrate_settings(Settings& s) {
  bool changed = false;
  std::string_view home = trim_unicode(s.homepage);
  if (home == "velko://newtab" || home == "velko://newtab/") {
    s.homepage = kNewTabUrl;
    changed = true;
  } else if (home.size() >= 16 && home.substr(0, 16) == "velko://settings") {
    s.homepage = kSettingsUrl;
    changed = true;
  }
  // Taken afresh because the assignments above may have replaced the text that `home` looks into.
  // Trailing slashes are then dropped from the view, so the legacy host matches with none, one or
  // several.
  std::string_view h = trim_unicode(s.homepage);
  while (!h.empty() && h.back() == '/') h.remove_suffix(1);
  if (is_legacy_home(h)) {
    s.homepage = kNewTabUrl;
    changed = true;
  }
  std::string_view tmpl = trim_unicode(s.search_template);
  for (std::string_view scheme : {"https://", "http://"}) {
    for (std::string_view www : {"", "www."}) {
      if (tmpl == std::string(scheme) + std::string(www) + std::string(kLegacySearchHost) + "/search?q={query}") {
        s.search_template = kDefaultSearchTemplate;
        changed = true;
      }
    }
  }
  return changed;
}

// Always yields a usable record: a file that cannot be read, is not valid UTF-8 or does not parse
// leaves the defaults in place. Only the parse failure is logged.
Settings load_settings(const std::filesystem::path& path, const std::string& default_downloads_directory) {
  Settings s = new_settings(default_downloads_directory);
  auto text = fs::read_file(path);
  if (text && is_valid_utf8(*text)) {
    auto parsed = parse_settings(*text, default_downloads_directory);
    if (parsed) {
      s = std::move(parsed).value();
    } else {
      kLog.warn("Settings parse hiba, default visszaesés", {{"error", parsed.error()}});
    }
  }
  if (migrate_settings(s)) {
    // Without this check, a migration of the defaults could create a file where none existed. If
    // the save fails, the migrated values still apply to this run and the next load migrates
    // again.
    if (fs::metadata_readable(path)) {
      auto saved = save_settings(s, path);
      if (saved) {
        kLog.info("settings.json migrálva (kezdőlap / belső velko:// URL)");
      } else {
        kLog.warn("migrált settings mentése sikertelen", {{"error", saved.error()}});
      }
    }
  }
  return s;
}

// Writes every table member, defaults included. Unknown members of a loaded file are not in the
// record, so saving drops them.
std::string settings_to_pretty_json(const Settings& s) {
  std::string out = "{\n";
  for (size_t i = 0; i < kMembers.size(); ++i) {
    if (i) out += ",\n";
    append_member(out, s, i, true);
  }
  out += "\n}";
  return out;
}

std::string settings_snapshot_json(const Settings& s) {
  std::string out = "{";
  for (size_t i = 0; i < kMembers.size(); ++i) {
    if (i) out += ',';
    append_member(out, s, i, false);
  }
  out += '}';
  return out;
}

Status save_settings(const Settings& s, const std::filesystem::path& path) {
  std::string text = settings_to_pretty_json(s);
  // A bare file name has no parent to create. Failure to create the directory is not returned
  // here; the status comes from the write that follows.
  if (path.has_parent_path()) (void)fs::create_directories(path.parent_path());
  return fs::write_file_atomic(path, text, "settings.json írása: " + path.string());
}

namespace {

// The reading-view members take only the values the reader toolbar offers.
bool reader_value_allowed(std::string_view key, const json::Value& value) {
  auto one_of = [&](std::initializer_list<std::string_view> names) {
    if (!value.is_string()) return false;
    for (std::string_view n : names) {
      if (value.text == n) return true;
    }
    return false;
  };
  if (key == "reader_font_size") {
    // Both ends are included: 14 and 32 pass, 13 and 33 do not.
    auto n = value.as_u64();
    return value.is_number() && n && *n >= 14 && *n <= 32;
  }
  if (key == "reader_font_family") return one_of({"serif", "sans"});
  if (key == "reader_line_width") return one_of({"narrow", "medium", "wide"});
  if (key == "reader_color_scheme") return one_of({"system", "light", "sepia", "dark"});
  return true;
}

}  // namespace

// set_setting checks a reader value only if its key is listed here, so a new reader member must be
// added here, in reader_value_allowed and in reader_prefs_json.
bool is_reader_setting(std::string_view key) {
  return key == "reader_font_size" || key == "reader_font_family" || key == "reader_line_width" ||
         key == "reader_color_scheme";
}

std::string reader_prefs_json(const Settings& s) {
  std::string out = "{";
  json::append_quoted(out, "reader_font_size");
  out += ':' + std::to_string(s.reader_font_size) + ',';
  json::append_quoted(out, "reader_font_family");
  out += ':';
  json::append_quoted(out, s.reader_font_family);
  out += ',';
  json::append_quoted(out, "reader_line_width");
  out += ':';
  json::append_quoted(out, s.reader_line_width);
  out += ',';
  json::append_quoted(out, "reader_color_scheme");
  out += ':';
  json::append_quoted(out, s.reader_color_scheme);
  out += '}';
  return out;
}

// False means the value was refused and the record is untouched; true means it was accepted, even
// if nothing changed. The narrower value checks come first, before the table is searched.
bool set_setting(Settings& s, std::string_view key, const json::Value& value) {
  if (is_reader_setting(key) && !reader_value_allowed(key, value)) return false;
  if (key == "on_startup" && !(value.is_string() && (value.text == "homepage" || value.text == "last_session"))) {
    return false;
  }
  size_t i = 0;
  while (i < kMembers.size() && kMembers[i].key != key) ++i;
  // The version can be read from a file but not set through here. It is the table's only U32
  // member, which is why that case below just refuses.
  if (i == kMembers.size() || key == "version") return false;
  Fields f = fields_of(s, i);
  switch (kMembers[i].type) {
    case Type::U32: return false;
    case Type::U64:
      if (!value.is_number()) return false;
      // A negative or fractional number is accepted and changes nothing.
      if (auto n = value.as_u64()) *f.u64 = *n;
      return true;
    case Type::Bool:
      if (!value.is_bool()) return false;
      *f.b = value.boolean;
      return true;
    case Type::Text:
      if (!value.is_string()) return false;
      // A blank homepage, such as one of spaces only, becomes the new tab page. Other text is
      // stored as given, untrimmed.
      if (key == "homepage" && trim_unicode(value.text).empty()) {
        *f.text = kNewTabUrl;
      } else {
        *f.text = value.text;
      }
      return true;
    case Type::ThemeT:
      // Any other string, such as "blue", selects the system theme here, while the same text in a
      // file makes parse_settings fail.
      if (!value.is_string()) return false;
      *f.theme = value.text == "dark" ? Theme::Dark : value.text == "light" ? Theme::Light : Theme::System;
      return true;
  }
  return false;
}

}  // namespace velko
