/*
 * Joins the current settings and the fixed scripts into two texts, one for our own script world
 * and one for the page's. Each text assigns its flags first, so the script bodies find them set
 * when they run.
 */
#include "shell/content_init_script.h"

namespace velko {
namespace {
const char* flag(bool on) { return on ? "true" : "false"; }
}  // namespace

InitScripts content_init_scripts(TabId tab_id, const Settings& settings, const ContentScripts& scripts) {
  InitScripts out;
  // The constant is room for the flag lines; a longer text would still fit, at the cost of a
  // reallocation.
  out.own.reserve(160 + scripts.keyboard.size() + scripts.cosmetic.size());
  out.own += "window.__VELKO_TAB_ID=";
  out.own += std::to_string(tab_id);
  out.own += ";\nwindow.__VELKO_COSMETIC_ON__=";
  out.own += flag(settings.blocker_enabled);
  out.own += ";\nwindow.__VELKO_READER_SIDE_BUTTON__=";
  out.own += flag(settings.reader_side_button_enabled);
  out.own += ";\n";
  out.own += scripts.keyboard;
  // Keeps a line comment at the end of the keyboard script from swallowing the start of the
  // cosmetic one.
  out.own += '\n';
  out.own += scripts.cosmetic;
  out.page.reserve(48 + scripts.cookie_lock.size());
  out.page += "window.__VELKO_BLOCK_COOKIES__=";
  out.page += flag(settings.block_all_cookies);
  out.page += ";\n";
  out.page += scripts.cookie_lock;
  return out;
}

}  // namespace velko
