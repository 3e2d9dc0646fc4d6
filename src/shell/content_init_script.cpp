#include "shell/content_init_script.h"

namespace velko {
namespace {
const char* flag(bool on) { return on ? "true" : "false"; }
}  // namespace

std::string content_init_script(TabId tab_id, const Settings& settings, const ContentScripts& scripts) {
  std::string out;
  out.reserve(200 + scripts.keyboard.size() + scripts.cosmetic.size() + scripts.cookie_lock.size());
  out += "window.__VELKO_TAB_ID=";
  out += std::to_string(tab_id);
  out += ";\nwindow.__VELKO_COSMETIC_ON__=";
  out += flag(settings.blocker_enabled);
  out += ";\nwindow.__VELKO_BLOCK_COOKIES__=";
  out += flag(settings.block_all_cookies);
  out += ";\nwindow.__VELKO_READER_SIDE_BUTTON__=";
  out += flag(settings.reader_side_button_enabled);
  out += ";\n";
  out += scripts.keyboard;
  out += '\n';
  out += scripts.cosmetic;
  out += '\n';
  out += scripts.cookie_lock;
  return out;
}

}  // namespace velko
