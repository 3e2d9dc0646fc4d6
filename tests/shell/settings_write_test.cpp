/*
 * Drives the shell through fake platform, window and view objects with settings.write messages,
 * and checks where each change lands. A message built by write_msg goes in through the rig; the
 * results are read from the live settings, the snapshot, the records of pushes and views, and
 * settings.json, which saved parses back. Most tests build a fresh Rig, so settings and files do
 * not leak between cases. Where pushes or scripts are counted, the records are cleared after
 * set-up and before the write.
 */
#include <gtest/gtest.h>

#include "base/fs.h"
#include "shell/internal_pages.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

using Strings = std::vector<std::string>;

// The key is quoted here, but the value is pasted in as raw JSON, so a string must bring its own
// quotes: theme with "\"dark\"" ends as "key":"theme","value":"dark", while a bare 600 stays a
// number.
std::string write_msg(std::string_view key, std::string_view value_json) {
  return std::string(R"({"type":"settings.write","payload":{"key":)") + json::quote(key) +
         ",\"value\":" + std::string(value_json) + "}}";
}

// The file must exist by the time this is called, so it follows a write that saves. A missing or
// unparsable file fails the test without stopping it, and the caller goes on with default
// settings; ASSERT macros cannot be used in a function that returns a value.
Settings saved(const Rig& rig) {
  auto text = fs::read_file(rig.platform.dirs.config / "settings.json");
  EXPECT_TRUE(text);
  auto parsed = parse_settings(text ? *text : "", "");
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : Settings{};
}

// Two tabs with live views, so run-time scripts can be seen reaching every open page.
void open_second_tab(Rig& rig) {
  // The new tab gets id 1 next to the first tab's id 0, and becomes the active one. Clearing the
  // records afterwards lets tests compare whole lists, since only what the write causes is left in
  // them.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://a.example/"}})");
  rig.clear_records();
}

TEST(SettingsWrite, RejectedFormsChangeAndSaveNothing) {
  // Covers a key that may not be written, wrong JSON types, a key in the wrong case, an unknown
  // key and null. A number given as text is refused here, unlike the out-of-range numbers in
  // TextAndNumberMembers, which still lead to a save.
  const std::pair<const char*, const char*> rejected[] = {
      {"version", "2"},
      {"homepage", "true"},
      {"Theme", "\"dark\""},
      {"blocker_enabled", "1"},
      {"tab_sleep_after_secs", "\"5\""},
      {"nope", "null"},
      {"theme", "null"},
  };
  for (const auto& [key, value] : rejected) {
    SCOPED_TRACE(key);
    Rig rig;
    // Taken after start-up and before the message, so an equal snapshot later shows that the
    // refused write did not republish it.
    const std::string before = rig.shell->settings_snapshot->get();
    rig.clear_records();
    rig.send(write_msg(key, value));
    EXPECT_EQ(rig.shell->settings, new_settings(""));
    EXPECT_FALSE(std::filesystem::exists(rig.platform.dirs.config / "settings.json"));
    EXPECT_EQ(rig.shell->settings_snapshot->get(), before);
    EXPECT_TRUE(rig.chrome().pushes().empty());
  }
}

TEST(SettingsWrite, ThemeSetsBackgroundsAndPushesMode) {
  struct Case {
    const char* value;
    bool dark_desktop;
    Rgba colour;
    const char* mode;
  };
  // For dark and light the desktop is set to the opposite mode, so the expected colour cannot come
  // from the desktop by accident. The two system rows do the reverse and expect the desktop's own
  // colour.
  const Case cases[] = {
      {"\"dark\"", false, kDarkBackground, "dark"},
      {"\"light\"", true, kLightBackground, "light"},
      {"\"DARK\"", true, kDarkBackground, "system"},  // only exact names; system follows the desktop
      {"\"system\"", false, kLightBackground, "system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Rig rig;
    open_second_tab(rig);
    // Must be set before the write, because the system theme is resolved against the desktop while
    // the message is handled.
    rig.window.dark = c.dark_desktop;
    rig.send(write_msg("theme", c.value));
    // Comparing with a one-element list also proves that each view is told once, not merely that
    // its last colour is right.
    for (TabId id : {0, 1}) EXPECT_EQ(rig.tab_view(id)->backgrounds, (std::vector<Rgba>{c.colour}));
    EXPECT_EQ(member(rig.chrome_payloads("theme.apply").back(), "mode").text, c.mode);
    EXPECT_EQ(theme_name(saved(rig).theme), c.mode);
    // Views created later get the colour at creation.
    rig.send(R"({"type":"tab.new"})");
    EXPECT_EQ(rig.factory.content_configs.back().background, c.colour);
  }
}

TEST(SettingsWrite, RunTimeScriptsReachEveryOpenPage) {
  struct Case {
    const char* key;
    const char* value;
    const char* script;
    bool own_world;  // the cookie lock lives in the page's world, the rest in ours
    const char* flag_line;
  };
  const Case cases[] = {
      {"blocker_enabled", "false",
       "window.__VELKO_COSMETIC_ON__=false;if(typeof window.__velkoSetCosmetic==='function')"
       "window.__velkoSetCosmetic(false);",
       true, "window.__VELKO_COSMETIC_ON__=false;\n"},
      {"block_all_cookies", "false", "window.__VELKO_BLOCK_COOKIES__=false;", false,
       "window.__VELKO_BLOCK_COOKIES__=false;\n"},
      {"reader_side_button_enabled", "false",
       "window.__VELKO_READER_SIDE_BUTTON__=false;if(typeof window.__velkoSetReaderSideButton==='function')"
       "window.__velkoSetReaderSideButton(false);",
       true, "window.__VELKO_READER_SIDE_BUTTON__=false;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Rig rig;
    open_second_tab(rig);
    rig.send(write_msg(c.key, c.value));
    for (TabId id : {0, 1}) {
      ViewRecord& view = *rig.tab_view(id);
      // One world must have received exactly this script and the other nothing. A script run in
      // the wrong world would set a flag that the code reading it cannot see.
      EXPECT_EQ(c.own_world ? view.own_scripts : view.plain_scripts(), (Strings{c.script}));
      EXPECT_EQ(c.own_world ? view.plain_scripts() : view.own_scripts, Strings{});
      // The next document the same view loads starts with the new flag, and the other
      // flags as they were.
      ASSERT_TRUE(view.init_scripts);
      // The sum is a temporary, kept alive by the const reference until the end of the loop body.
      const std::string& both = view.init_scripts->own + view.init_scripts->page;
      EXPECT_NE(both.find(c.flag_line), std::string::npos);
      EXPECT_NE(both.find("window.__VELKO_TAB_ID=" + std::to_string(id) + ";"), std::string::npos);
      // Holds for every case, not only the blocker one: the cosmetic flag must not show up in the
      // part that runs in the page's own world.
      EXPECT_EQ(view.init_scripts->page.find("__VELKO_COSMETIC_ON__"), std::string::npos);
    }
    rig.send(R"({"type":"tab.new"})");  // a later view starts with the flag in its init script
    const InitScripts& later = rig.factory.content_configs.back().init_scripts;
    EXPECT_NE((later.own + later.page).find(c.flag_line), std::string::npos);
  }
}

TEST(SettingsWrite, SharedSwitchesAndPushes) {
  Rig rig;
  open_second_tab(rig);
  rig.send(write_msg("blocker_enabled", "false"));
  EXPECT_FALSE(rig.blocker->is_enabled());
  rig.send(write_msg("block_all_cookies", "false"));
  EXPECT_FALSE(rig.shell->cookie_flag->get());
  rig.send(write_msg("reader_side_button_enabled", "false"));
  EXPECT_FALSE(member(rig.chrome_payloads("reader.side_button").back(), "enabled").boolean);

  rig.send(write_msg("bookmark_bar_enabled", "false"));
  // With the bookmark bar hidden the chrome is 84 high and the tab starts at exactly that height:
  // 84 + 716 fills the 800 of the window, with no gap or overlap.
  EXPECT_EQ(*rig.chrome().bounds, (Rect{0, 0, 1280, 84}));
  EXPECT_EQ(*rig.tab_view(1)->bounds, (Rect{0, 84, 1280, 716}));
  EXPECT_EQ(json::to_compact(rig.chrome_payloads("bookmarks.bar").back()), R"({"visible":false,"items":[]})");

  // The power state is put in place first, as the push that answers the write must already report
  // the saver as on.
  rig.platform.power = {true, false};
  rig.send(write_msg("battery_saver_auto", "true"));
  EXPECT_TRUE(member(rig.chrome_payloads("battery.saver").back(), "on").boolean);

  rig.send(write_msg("hardware_acceleration_enabled", "false"));
  // Browser arguments and the devtools switch are checked on the configuration a view is created
  // with, so each of these writes needs a new tab to show its effect.
  rig.send(R"({"type":"tab.new"})");
  EXPECT_EQ(rig.factory.content_configs.back().browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu --disable-gpu-compositing");
  rig.send(write_msg("devtools_enabled", "true"));
  rig.send(R"({"type":"tab.new"})");
  EXPECT_TRUE(rig.factory.content_configs.back().devtools_enabled);

  // Read once after all the writes, which shows that a later save keeps the earlier changes.
  const Settings s = saved(rig);
  EXPECT_FALSE(s.blocker_enabled);
  EXPECT_FALSE(s.block_all_cookies);
  EXPECT_FALSE(s.bookmark_bar_enabled);
  EXPECT_TRUE(s.devtools_enabled);
  EXPECT_EQ(rig.shell->settings_snapshot->get(), settings_snapshot_json(rig.shell->settings));
}

TEST(SettingsWrite, BackgroundSleepSwitchTakesEffectAtTheNextTabOperation) {
  Rig rig;
  open_second_tab(rig);
  rig.send(write_msg("disable_background_tab_sleep", "false"));
  EXPECT_TRUE(rig.has_live_view(0));  // nothing sleeps at the write itself
  // Activating tab 0 puts tab 1 in the background, and this operation is what applies the new
  // switch and drops tab 1's view.
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_FALSE(rig.has_live_view(1));
  EXPECT_FALSE(saved(rig).disable_background_tab_sleep);
}

TEST(SettingsWrite, TextAndNumberMembers) {
  Rig rig;
  // A blank homepage falls back to the new tab page instead of being stored as blanks.
  rig.send(write_msg("homepage", "\"   \""));
  EXPECT_EQ(rig.shell->settings.homepage, "velko://localhost/newtab/");
  rig.send(write_msg("search_template", "\"https://find.example/?q={query}\""));
  // The input is not an address, so it fills {query} in the template written just before. It is
  // form-encoded as UTF-8: é becomes %C3%A9 and the space a plus sign.
  rig.send(R"({"type":"nav.go","payload":{"input":"két szó"}})");
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://find.example/?q=k%C3%A9t+sz%C3%B3");

  rig.send(write_msg("tab_sleep_after_secs", "600"));
  EXPECT_EQ(rig.shell->settings.tab_sleep_after_secs, 600u);
  for (const char* bad : {"-5", "2.5"}) {
    // Removing the file first makes its presence afterwards proof that this very write saved, not
    // an earlier one.
    std::filesystem::remove(rig.platform.dirs.config / "settings.json");
    rig.send(write_msg("tab_sleep_after_secs", bad));
    EXPECT_EQ(rig.shell->settings.tab_sleep_after_secs, 600u) << bad;
    EXPECT_TRUE(std::filesystem::exists(rig.platform.dirs.config / "settings.json")) << bad;  // saved anyway
  }
  rig.send(write_msg("shortcut_prune_days", "7"));
  EXPECT_EQ(saved(rig).shortcut_prune_days, 7u);
}

TEST(SettingsWrite, DownloadsDirectoryIsCreatedOrWarned) {
  Rig rig;
  const auto dir = rig.dir.path() / "dl" / "deeper";
  // The path goes through json::quote because it may hold characters that need escaping, such as
  // backslashes. Neither dl nor deeper exists yet, so missing parents have to be created too.
  rig.send(write_msg("downloads_directory", json::quote("  " + dir.string() + "  ")));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // The factory hears of the trimmed folder at once, with no new view needed.
  EXPECT_EQ(rig.factory.downloads_directories.back(), dir.string());

  // A parent that is a file: the directory cannot be made, the value is kept and saved.
  const auto blocker_file = rig.dir.path() / "file";
  ASSERT_TRUE(fs::write_file_atomic(blocker_file, "x", "teszt"));
  rig.send(write_msg("downloads_directory", json::quote((blocker_file / "sub").string())));
  EXPECT_EQ(saved(rig).downloads_directory, (blocker_file / "sub").string());
  rig.send(write_msg("downloads_directory", "\"   \""));  // blank: nothing is created
  // The saved text keeps its blanks as typed; trimming applies only when the folder is put to use.
  EXPECT_EQ(saved(rig).downloads_directory, "   ");
  // and the system's downloads folder applies again.
  EXPECT_EQ(rig.factory.downloads_directories.back(), rig.platform.default_downloads_dir().string());
}

TEST(SettingsWrite, TheDownloadsFolderIsNamedAtStartUp) {
  Settings s = new_settings("");
  s.downloads_directory = " /home/u/Le ";
  Rig rig(RigOptions{s});
  // No message is sent here: the folder comes from the settings the rig starts with, trimmed, and
  // is named exactly once.
  EXPECT_EQ(rig.factory.downloads_directories, (Strings{"/home/u/Le"}));
}

TEST(SettingsWrite, UnwritableFileKeepsTheValueForThisRun) {
  Rig rig;
  // A folder where the file should be: no user, root included, can replace it.
  std::filesystem::create_directories(rig.platform.dirs.config / "settings.json" / "x");
  // The save fails, yet the live settings, the snapshot and the push to the chrome must all carry
  // the new theme.
  rig.send(write_msg("theme", "\"dark\""));
  EXPECT_EQ(rig.shell->settings.theme, Theme::Dark);
  EXPECT_NE(rig.shell->settings_snapshot->get().find("\"theme\":\"dark\""), std::string::npos);
  EXPECT_EQ(member(rig.chrome_payloads("theme.apply").back(), "mode").text, "dark");
  EXPECT_TRUE(std::filesystem::is_directory(rig.platform.dirs.config / "settings.json"));
}

#ifndef _WIN32
TEST(SettingsWrite, TheFileStaysWhatTheUserMadeIt) {
  namespace stdfs = std::filesystem;
  // Keeps only the permission bits, so they can be compared with exact sets. The status call
  // follows links and reports on the target.
  const auto mode = [](const stdfs::path& p) { return stdfs::status(p).permissions() & stdfs::perms::mask; };
  {
    // A private file stays private; a link stays a link and its target gets the change.
    Rig rig;
    const auto file = rig.platform.dirs.config / "settings.json";
    const auto kept = rig.dir.path() / "dotfiles" / "velko.json";
    stdfs::create_directories(kept.parent_path());
    ASSERT_TRUE(save_settings(rig.shell->settings, kept).ok());
    stdfs::permissions(kept, stdfs::perms::owner_read | stdfs::perms::owner_write);
    stdfs::create_directories(file.parent_path());
    // The link has to be in place before the write. A save that swapped a new file in at this path
    // would replace the link and leave the target with the old theme.
    stdfs::create_symlink(kept, file);
    rig.send(write_msg("theme", "\"dark\""));
    EXPECT_TRUE(stdfs::is_symlink(file));
    EXPECT_EQ(saved(rig).theme, Theme::Dark);
    EXPECT_EQ(mode(kept), stdfs::perms::owner_read | stdfs::perms::owner_write);
  }
  {
    // A read-only file is not replaced: the change holds for this run only.
    Rig rig;
    const auto file = rig.platform.dirs.config / "settings.json";
    stdfs::create_directories(file.parent_path());
    ASSERT_TRUE(save_settings(rig.shell->settings, file).ok());
    const auto before = fs::read_file(file);
    stdfs::permissions(file, stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
    // Capturing begins after the set-up and before the write, so the single warning counted below
    // belongs to this save.
    CapturedLog log;
    rig.send(write_msg("homepage", "\"https://home.example/\""));
    EXPECT_EQ(log.count("WARN  velko_shell: settings.json mentése sikertelen"), 1u);
    EXPECT_EQ(rig.shell->settings.homepage, "https://home.example/");
    EXPECT_NE(rig.shell->settings_snapshot->get().find("https://home.example/"), std::string::npos);
    // The permissions alone would not reveal a rewritten file, so the text is compared as well.
    EXPECT_EQ(fs::read_file(file).value(), before.value());
    EXPECT_EQ(mode(file), stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
  }
}
#endif

TEST(SettingsWrite, SnapshotFeedsTheSettingsPage) {
  Rig rig;
  rig.send(write_msg("theme", "\"dark\""));
  InternalPageSources sources;
  // The template is nothing but the placeholder, so the served body must equal the snapshot JSON
  // to the last character.
  sources.settings_template = "__VELKO_SETTINGS_JSON__";
  // This is a plain pointer into the shell's snapshot, so the rig must outlive the sources. The
  // write came earlier, and the page shows it without a restart.
  sources.settings = rig.shell->settings_snapshot.get();
  auto page = serve_internal_request({"velko://localhost/settings/", std::nullopt}, sources);
  EXPECT_EQ(page.body, settings_snapshot_json(rig.shell->settings));
  EXPECT_NE(page.body.find("\"theme\":\"dark\""), std::string::npos);
}

}  // namespace
}  // namespace velko::testing
