/*
 * Covers the life of the settings record: parsing, writing, migrating old addresses, loading from
 * disk and changing one member by key. parse_settings is strict and gives an error, while
 * load_settings turns such an error into a logged warning and a new record. Two sets of defaults
 * meet here: those of new_settings, and those parse_settings uses for members absent from a file.
 * Tests that touch the disk work in a TempDir of their own, and LogCapture collects what loading
 * logs.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/fs.h"
#include "base/log.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

// The download directory handed in as the default; the accented letter makes it more than plain
// ASCII.
const std::string kDl = "/home/u/Letöltések";

// The starting text for many cases, which edit it through replace(). Its line breaks and two-space
// indents are part of the patterns searched for there, so a change of layout breaks those cases.
constexpr const char* kRequiredOnly = R"({
  "homepage": "https://example.org/",
  "search_template": "https://example.org/?q={query}",
  "theme": "dark",
  "tab_sleep_after_secs": 60,
  "battery_saver_auto": true,
  "devtools_enabled": true
})";

// Captures log lines for the duration of a test.
class LogCapture {
 public:
  // The sink keeps a pointer to this object, so the object must stay where it was built for as
  // long as the sink is set. Each line is copied, as the view is only lent for the call.
  LogCapture() {
    log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  // Sets an empty sink instead of restoring an earlier one, so two captures must not overlap: the
  // first to end would cut off the other.
  ~LogCapture() { log::set_sink({}); }
  // True if one single line holds the text; a text spread over two lines is not found.
  bool contains(std::string_view s) const {
    for (const auto& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
  // Read directly by the test that expects no logging at all.
  std::vector<std::string> lines;
};

// Changes only the first occurrence, in a copy. The text sought must be there: otherwise find
// returns npos and std::string::replace throws std::out_of_range, so an outdated pattern cannot
// pass unnoticed.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(SettingsParse, RequiredOnlyTakesKeyAbsentDefaults) {
  // From here on, the members not in the text must come from the parser's own defaults.
  auto s = parse_settings(kRequiredOnly, kDl);
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->homepage, "https://example.org/");
  EXPECT_EQ(s->theme, Theme::Dark);
  EXPECT_EQ(s->tab_sleep_after_secs, 60u);
  EXPECT_TRUE(s->battery_saver_auto);
  EXPECT_TRUE(s->devtools_enabled);
  // A record from new_settings has true here; only a file lacking the key gives false.
  EXPECT_FALSE(s->block_all_cookies);  // the one member whose defaults differ
  EXPECT_TRUE(s->blocker_enabled);
  EXPECT_EQ(s->version, 1u);
  EXPECT_EQ(s->shortcut_prune_days, 90u);
  // The default comes from the second argument, not from a constant.
  EXPECT_EQ(s->downloads_directory, kDl);
  EXPECT_TRUE(s->hardware_acceleration_enabled);
  EXPECT_TRUE(s->disable_background_tab_sleep);
  EXPECT_TRUE(s->reader_side_button_enabled);
  EXPECT_TRUE(s->bookmark_bar_enabled);
}

TEST(SettingsParse, RejectsWholeFile) {
  const std::string base = kRequiredOnly;
  // The edits rely on replace() taking the first match: "60" is the sleep time, "{" the outer
  // brace, and true followed by the devtools line is battery_saver_auto. 300.0 and 3e2 are whole
  // numbers in value but not in form, so they are refused. 18446744073709551616 is 2^64, one too
  // many for 64 bits, and 4294967296 is 2^32, one too many for the 32-bit version.
  struct Case {
    std::string name, text, error_part;
  } cases[] = {
      {"missing devtools_enabled", replace(base, ",\n  \"devtools_enabled\": true", ""),
       "missing field `devtools_enabled`"},
      {"fraction", replace(base, "60", "300.0"), "tab_sleep_after_secs"},
      {"exponent", replace(base, "60", "3e2"), "tab_sleep_after_secs"},
      {"negative", replace(base, "60", "-1"), "tab_sleep_after_secs"},
      {"too big", replace(base, "60", "18446744073709551616"), "tab_sleep_after_secs"},
      {"capital theme", replace(base, "\"dark\"", "\"Dark\""), "unknown variant `Dark`"},
      {"null", replace(base, "true,\n  \"devtools", "null,\n  \"devtools"), "battery_saver_auto"},
      {"number as bool", replace(base, "true,\n  \"devtools", "1,\n  \"devtools"), "battery_saver_auto"},
      {"string as number", replace(base, "60", "\"60\""), "tab_sleep_after_secs"},
      {"duplicate", replace(base, "{", "{\"theme\": \"light\","), "duplicate field `theme`"},
      {"version too wide", replace(base, "{", "{\"version\": 4294967296,"), "version"},
      {"empty", "", "EOF while parsing"},
      {"white space", " \n\t ", "EOF while parsing"},
      {"byte-order mark", "\xEF\xBB\xBF" + base, "expected value"},
      {"trailing", base + " x", "trailing characters"},
      {"array", "[]", "invalid type"},
  };
  for (const auto& c : cases) {
    auto s = parse_settings(c.text, kDl);
    ASSERT_FALSE(s) << c.name;
    // Only a piece is compared; for several rows it is just the member's name, which leaves the
    // wording of the reason free.
    EXPECT_NE(s.error().display().find(c.error_part), std::string::npos) << c.name << ": " << s.error().display();
  }
}

TEST(SettingsParse, UnknownMembersAreSkippedWhateverTheyHold) {
  // The new members go in front of the known ones. A repeated unknown name is no duplicate error,
  // and "Theme" is unknown because names are case-sensitive, so its null does not disturb theme.
  std::string text = replace(kRequiredOnly, "{", R"({"extra": {"x": [1, null]}, "extra": 2.5e3, "Theme": null,)");
  auto s = parse_settings(text, kDl);
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->theme, Theme::Dark);
  // Unknown members are not kept in the record, so a file loses them when it is written again.
  EXPECT_EQ(settings_to_pretty_json(*s).find("extra"), std::string::npos);
}

TEST(SettingsWrite, ExactPrettyBytesAndCompactSnapshot) {
  Settings s = new_settings("C:\\Users\\Béla\\Downloads");
  s.homepage = "https://x.hu/\"\t\x01";
  // Members have a fixed order and two spaces of indent, and the text ends at the brace without a
  // newline. In this literal each backslash is doubled once more for C++, so four of them stand
  // for two in the file and one in the path.
  EXPECT_EQ(settings_to_pretty_json(s),
            "{\n"
            "  \"version\": 1,\n"
            "  \"homepage\": \"https://x.hu/\\\"\\t\\u0001\",\n"
            "  \"search_template\": \"https://search.brave.com/search?q={query}\",\n"
            "  \"theme\": \"system\",\n"
            "  \"tab_sleep_after_secs\": 300,\n"
            "  \"battery_saver_auto\": false,\n"
            "  \"blocker_enabled\": true,\n"
            "  \"block_all_cookies\": true,\n"
            "  \"devtools_enabled\": false,\n"
            "  \"shortcut_prune_days\": 90,\n"
            "  \"bookmark_bar_enabled\": true,\n"
            "  \"downloads_directory\": \"C:\\\\Users\\\\Béla\\\\Downloads\",\n"
            "  \"hardware_acceleration_enabled\": true,\n"
            "  \"disable_background_tab_sleep\": true,\n"
            "  \"reader_side_button_enabled\": true,\n"
            "  \"reader_font_size\": 19,\n"
            "  \"reader_font_family\": \"serif\",\n"
            "  \"reader_line_width\": \"medium\",\n"
            "  \"reader_color_scheme\": \"system\",\n"
            "  \"on_startup\": \"homepage\"\n"
            "}");
  // The compact form has the same members in the same order. With an empty argument the directory
  // is written as an empty string, not left out.
  EXPECT_EQ(
      settings_snapshot_json(new_settings("")),
      R"({"version":1,"homepage":"velko://localhost/newtab/","search_template":"https://search.brave.com/search?q={query}","theme":"system","tab_sleep_after_secs":300,"battery_saver_auto":false,"blocker_enabled":true,"block_all_cookies":true,"devtools_enabled":false,"shortcut_prune_days":90,"bookmark_bar_enabled":true,"downloads_directory":"","hardware_acceleration_enabled":true,"disable_background_tab_sleep":true,"reader_side_button_enabled":true,"reader_font_size":19,"reader_font_family":"serif","reader_line_width":"medium","reader_color_scheme":"system","on_startup":"homepage"})");
}

TEST(SettingsWrite, SavedFileRoundTripsIncludingBackslashPaths) {
  TempDir dir;
  // The directory "nested" does not exist yet.
  auto path = dir.path() / "nested" / "settings.json";
  Settings s = new_settings("C:\\Users\\x\\Downloads");
  s.theme = Theme::Light;
  // 2^64-1 survives only if the number stays an integer all the way; a double would round it up to
  // 2^64, which no longer fits.
  s.tab_sleep_after_secs = UINT64_MAX;
  s.block_all_cookies = false;
  ASSERT_TRUE(save_settings(s, path).ok());  // creates the missing parent
  auto text = fs::read_file(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->back(), '\n');
  // The default directory passed here differs from the saved one, so the comparison fails if the
  // directory is not read from the file.
  auto back = parse_settings(*text, "other");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);
}

TEST(SettingsWrite, FailureNamesThePath) {
  TempDir dir;
  // A regular file stands where the directory should be, so the path below it can be neither
  // created nor written.
  auto blocker = dir.path() / "file";
  ASSERT_TRUE(fs::write_file_atomic(blocker, "x", "").ok());
  auto path = blocker / "settings.json";
  auto st = save_settings(new_settings(""), path);
  ASSERT_FALSE(st.ok());
  // The whole context is compared, so the full path has to be in it, not just the file name.
  EXPECT_EQ(st.error().context(), "settings.json írása: " + path.string());
}

TEST(SettingsMigrate, OldAddressesBecomeCurrentOnes) {
  struct Case {
    // The values before migration, followed by those expected after it.
    std::string home, tmpl, want_home, want_tmpl;
    bool changed;
  } cases[] = {
      {"  velko://newtab/ ", "t", std::string(kNewTabUrl), "t", true},
      {"velko://newtab", "t", std::string(kNewTabUrl), "t", true},
      {"velko://settings", "t", std::string(kSettingsUrl), "t", true},
      {"velko://settingsXYZ/abc", "t", std::string(kSettingsUrl), "t", true},
      {"velko://setting", "t", "velko://setting", "t", false},
      {"https://duckduckgo.com///", "t", std::string(kNewTabUrl), "t", true},
      {"http://www.duckduckgo.com", "t", std::string(kNewTabUrl), "t", true},
      {"https://DuckDuckGo.com", "t", "https://DuckDuckGo.com", "t", false},
      {"https://duckduckgo.com/?q=1", "t", "https://duckduckgo.com/?q=1", "t", false},
      {"h", " https://www.duckduckgo.com/search?q={query} ", "h", std::string(kDefaultSearchTemplate), true},
      {"h", "http://duckduckgo.com/search?q={query}", "h", std::string(kDefaultSearchTemplate), true},
      {"h", "https://duckduckgo.com/?q={query}", "h", "https://duckduckgo.com/?q={query}", false},
      {std::string(kNewTabUrl), std::string(kDefaultSearchTemplate), std::string(kNewTabUrl),
       std::string(kDefaultSearchTemplate), false},
  };
  for (const auto& c : cases) {
    Settings s = new_settings("");
    s.homepage = c.home;
    s.search_template = c.tmpl;
    // The return value must match what happened to the record: true if either address was
    // replaced.
    EXPECT_EQ(migrate_settings(s), c.changed) << c.home << " " << c.tmpl;
    EXPECT_EQ(s.homepage, c.want_home);
    EXPECT_EQ(s.search_template, c.want_tmpl);
  }
}

TEST(SettingsLoad, MissingFileGivesNewRecordSilently) {
  TempDir dir;
  LogCapture logs;
  Settings s = load_settings(dir.path() / "settings.json", kDl);
  EXPECT_EQ(s, new_settings(kDl));
  // A missing file is the normal first start, so nothing may be logged.
  EXPECT_TRUE(logs.lines.empty());
  // Loading must not create the file either.
  EXPECT_FALSE(fs::metadata_readable(dir.path() / "settings.json"));
}

TEST(SettingsLoad, UnparsableFileWarnsAndStaysUntouched) {
  // An empty file, blanks only, a member of the wrong type and a byte-order mark: each of them
  // fails in parse_settings.
  for (std::string text : {"", "   \n", "{\"homepage\": 1}", "\xEF\xBB\xBF{}"}) {
    TempDir dir;
    auto path = dir.path() / "settings.json";
    ASSERT_TRUE(fs::write_file_atomic(path, text, "").ok());
    // Built anew for each text and gone before the next one, so a warning from an earlier text
    // cannot satisfy the check.
    LogCapture logs;
    Settings s = load_settings(path, kDl);
    EXPECT_EQ(s, new_settings(kDl));
    // Stops at "error=" because the reason after it differs from text to text.
    EXPECT_TRUE(logs.contains("WARN  velko_settings: Settings parse hiba, default visszaesés error="));
    EXPECT_EQ(*fs::read_file(path), text);
  }
}

TEST(SettingsLoad, MigratedFileIsRewritten) {
  TempDir dir;
  auto path = dir.path() / "settings.json";
  // The pattern includes the closing quote. Only the homepage has it right after the slash; the
  // search template goes on with a query there.
  std::string text = replace(kRequiredOnly, "https://example.org/\"", "velko://settings/x\"");
  ASSERT_TRUE(fs::write_file_atomic(path, text, "").ok());
  LogCapture logs;
  Settings s = load_settings(path, kDl);
  EXPECT_EQ(s.homepage, kSettingsUrl);
  EXPECT_TRUE(logs.contains("INFO  velko_settings: settings.json migrálva (kezdőlap / belső velko:// URL)"));
  // The file is written out in full, so it now also has the members that were absent from the
  // input, such as version.
  EXPECT_EQ(*fs::read_file(path), settings_to_pretty_json(s));
}

TEST(SettingsLoad, MigrationOfAFileThatCannotBeParsedIsNotWritten) {
  // A broken file falls back to the new record, which needs no migration: the file stays.
  TempDir dir;
  auto path = dir.path() / "settings.json";
  // Well-formed JSON with an old address, but without required members such as devtools_enabled.
  // Parsing fails, and migration never gets to see this homepage.
  ASSERT_TRUE(fs::write_file_atomic(path, "{\"homepage\": \"velko://newtab\"}", "").ok());
  Settings s = load_settings(path, kDl);
  // This value comes from the new record, not from migration; only the unchanged file below tells
  // the two apart.
  EXPECT_EQ(s.homepage, kNewTabUrl);
  EXPECT_EQ(*fs::read_file(path), "{\"homepage\": \"velko://newtab\"}");
}

// The text must be valid JSON, since the result is dereferenced unchecked. A string value
// therefore needs its own quotes inside the literal.
json::Value val(const char* text) { return *json::parse(text); }

TEST(SetSetting, PerKeyRules) {
  struct Case {
    const char* key;
    const char* value;
    // The expected return value of set_setting. True does not mean that the value was taken as
    // given: for some keys an unusable one is replaced by the default and still accepted.
    bool accepted;
    std::function<bool(const Settings&)> check;
  } cases[] = {
      {"tab_sleep_after_secs", "600", true, [](auto& s) { return s.tab_sleep_after_secs == 600; }},
      {"tab_sleep_after_secs", "\"600\"", false, [](auto& s) { return s.tab_sleep_after_secs == 300; }},
      {"tab_sleep_after_secs", "-5", true, [](auto& s) { return s.tab_sleep_after_secs == 300; }},
      {"tab_sleep_after_secs", "600.0", true, [](auto& s) { return s.tab_sleep_after_secs == 300; }},
      {"shortcut_prune_days", "18446744073709551615", true,
       [](auto& s) { return s.shortcut_prune_days == UINT64_MAX; }},
      {"shortcut_prune_days", "18446744073709551616", true, [](auto& s) { return s.shortcut_prune_days == 90; }},
      {"theme", "\"dark\"", true, [](auto& s) { return s.theme == Theme::Dark; }},
      {"theme", "\"light\"", true, [](auto& s) { return s.theme == Theme::Light; }},
      {"theme", "\"Dark\"", true, [](auto& s) { return s.theme == Theme::System; }},
      {"theme", "\"\"", true, [](auto& s) { return s.theme == Theme::System; }},
      {"theme", "1", false, [](auto& s) { return s.theme == Theme::Light; }},
      {"homepage", "\"   \"", true, [](auto& s) { return s.homepage == kNewTabUrl; }},
      {"homepage", "\" x \"", true, [](auto& s) { return s.homepage == " x "; }},
      {"homepage", "null", false, [](auto& s) { return s.homepage == "h"; }},
      {"search_template", "\"no placeholder\"", true, [](auto& s) { return s.search_template == "no placeholder"; }},
      {"downloads_directory", "\"D:\\\\Le\"", true, [](auto& s) { return s.downloads_directory == "D:\\Le"; }},
      {"blocker_enabled", "false", true, [](auto& s) { return !s.blocker_enabled; }},
      {"blocker_enabled", "0", false, [](auto& s) { return s.blocker_enabled; }},
      {"reader_side_button_enabled", "false", true, [](auto& s) { return !s.reader_side_button_enabled; }},
      // The reading view's look takes only what its toolbar offers.
      {"reader_font_size", "24", true, [](auto& s) { return s.reader_font_size == 24; }},
      {"reader_font_size", "13", false, [](auto& s) { return s.reader_font_size == 19; }},
      {"reader_font_size", "33", false, [](auto& s) { return s.reader_font_size == 19; }},
      {"reader_font_size", "\"20\"", false, [](auto& s) { return s.reader_font_size == 19; }},
      {"reader_font_family", "\"sans\"", true, [](auto& s) { return s.reader_font_family == "sans"; }},
      {"reader_font_family", "\"comic\"", false, [](auto& s) { return s.reader_font_family == "serif"; }},
      {"reader_line_width", "\"wide\"", true, [](auto& s) { return s.reader_line_width == "wide"; }},
      {"reader_line_width", "\"huge\"", false, [](auto& s) { return s.reader_line_width == "medium"; }},
      {"reader_color_scheme", "\"sepia\"", true, [](auto& s) { return s.reader_color_scheme == "sepia"; }},
      {"reader_color_scheme", "1", false, [](auto& s) { return s.reader_color_scheme == "system"; }},
      // What a start shows: one of the two choices the settings page offers.
      {"on_startup", "\"last_session\"", true, [](auto& s) { return s.on_startup == "last_session"; }},
      {"on_startup", "\"everything\"", false, [](auto& s) { return s.on_startup == "homepage"; }},
      {"on_startup", "true", false, [](auto& s) { return s.on_startup == "homepage"; }},
      {"version", "2", false, [](auto& s) { return s.version == 1; }},
      {"unknown", "true", false, [](auto&) { return true; }},
      {"Theme", "\"dark\"", false, [](auto& s) { return s.theme == Theme::Light; }},
  };
  for (const auto& c : cases) {
    Settings s = new_settings("");
    // Theme and homepage start away from their defaults, so a refusal, which leaves Light, can be
    // told from a fallback, which gives System. The sleep time starts at its default of 300, so
    // there the return value makes the difference.
    s.theme = Theme::Light;
    s.homepage = "h";
    Settings before = s;
    EXPECT_EQ(set_setting(s, c.key, val(c.value)), c.accepted) << c.key << "=" << c.value;
    EXPECT_TRUE(c.check(s)) << c.key << "=" << c.value;
    // A refused call must leave the entire record alone, not only the member named by the key.
    if (!c.accepted) {
      EXPECT_EQ(s, before) << c.key << "=" << c.value;
    }
  }
}

TEST(SettingsWrite, ReaderPreferencesForTheReaderScript) {
  Settings s = new_settings("");
  EXPECT_EQ(
      reader_prefs_json(s),
      R"({"reader_font_size":19,"reader_font_family":"serif","reader_line_width":"medium","reader_color_scheme":"system"})");
  // Assigned directly, since set_setting takes only offered choices. The writer must escape the
  // quote itself, or the JSON would end early.
  s.reader_font_family = "sans\"";
  EXPECT_EQ(
      reader_prefs_json(s),
      R"({"reader_font_size":19,"reader_font_family":"sans\"","reader_line_width":"medium","reader_color_scheme":"system"})");
  for (std::string_view key : {"reader_font_size", "reader_font_family", "reader_line_width", "reader_color_scheme"}) {
    EXPECT_TRUE(is_reader_setting(key)) << key;
  }
  // The prefix alone does not decide: reader_side_button_enabled begins with reader_ but is not
  // among the four members that reader_prefs_json writes.
  for (std::string_view key : {"homepage", "blocker_enabled", "reader_side_button_enabled", "reader_", ""}) {
    EXPECT_FALSE(is_reader_setting(key)) << key;
  }
}

}  // namespace
}  // namespace velko
