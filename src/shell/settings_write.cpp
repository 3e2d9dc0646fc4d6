/*
 * Carries one changed setting into the running browser. The value first goes into the in-memory
 * settings, then the branch for its key updates whatever holds a copy of its own, and last the
 * settings are saved and the snapshot is replaced. Open content views take a flag change as a
 * script, while their init scripts are rebuilt from the same settings.
 */
#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

std::string flag(bool on) { return on ? "true" : "false"; }

}  // namespace

void Shell::switch_in_live_views(const std::string& script, bool own_world) {
  for (auto& [id, view] : views) {
    // Documents loaded later in the view start with the new flags too.
    (void)view->set_init_scripts(content_init_scripts(id, settings, resources_.content_scripts));
    (void)(own_world ? view->run_own_script(script) : view->run_script(script));
  }
}

// A setting that is empty or only whitespace selects the platform's default folder. The shell's
// creation calls this too, before the first view exists.
void Shell::apply_downloads_directory() {
  const std::string_view dir = trim_unicode(settings.downloads_directory);
  factory_->set_downloads_directory(dir.empty() ? platform_->default_downloads_dir()
                                                : std::filesystem::path(std::string(dir)));
}

void Shell::apply_setting(std::string_view key, const json::Value& value) {
  // A refused key or value ends here: nothing is applied, saved or put into the snapshot.
  if (!set_setting(settings, key, value)) {
    kLog.debug("ismeretlen settings kulcs", {{"key", key}});
    return;
  }

  if (key == "theme") {
    const Rgba color = content_background();
    for (auto& [id, view] : views) (void)view->set_background_color(color);
    push_to_chrome(protocol::to_ui::ThemeApply{settings.theme});
  } else if (key == "downloads_directory") {
    const std::string_view dir = trim_unicode(settings.downloads_directory);
    if (!dir.empty()) {
      // Failure to create the folder is only logged; the factory still receives the configured
      // path below.
      if (auto st = fs::create_directories(std::filesystem::path(std::string(dir))); !st) {
        kLog.warn("Letöltési könyvtár létrehozása sikertelen", {{"error", st.error()}});
      }
    }
    apply_downloads_directory();
  } else if (key == "battery_saver_auto") {
    poll_power_status();
  } else if (key == "blocker_enabled") {
    const bool on = settings.blocker_enabled;
    if (blocker) blocker->set_enabled(on);
    switch_in_live_views("window.__VELKO_COSMETIC_ON__=" + flag(on) +
                             ";if(typeof window.__velkoSetCosmetic==='function')window.__velkoSetCosmetic(" + flag(on) +
                             ");",
                         true);
  } else if (key == "block_all_cookies") {
    // The shared flag changes first, so request handling follows the setting without waiting for a
    // script to run in each page.
    cookie_flag->set(settings.block_all_cookies);
    switch_in_live_views("window.__VELKO_BLOCK_COOKIES__=" + flag(settings.block_all_cookies) + ";", false);
  } else if (key == "bookmark_bar_enabled") {
    layout();
    push_bookmarks_bar();
  } else if (key == "reader_side_button_enabled") {
    const bool on = settings.reader_side_button_enabled;
    switch_in_live_views(
        "window.__VELKO_READER_SIDE_BUTTON__=" + flag(on) +
            ";if(typeof window.__velkoSetReaderSideButton==='function')window.__velkoSetReaderSideButton(" + flag(on) +
            ");",
        true);
    push_to_chrome(protocol::to_ui::ReaderSideButton{on});
  }
  // homepage, search_template, tab_sleep_after_secs, shortcut_prune_days, devtools_enabled,
  // hardware_acceleration_enabled and disable_background_tab_sleep are read where they
  // are used next; nothing changes now.

  if (auto st = save_settings(settings, settings_path()); !st) {
    kLog.warn("settings.json mentése sikertelen", {{"error", st.error()}});
  }
  // This runs even when the save failed, so the internal pages see the value that is in force for
  // this run.
  settings_snapshot->set(settings_snapshot_json(settings));
}

}  // namespace velko
