#pragma once

#include <string>
#include <string_view>

#include "settings/settings.h"
#include "shell/tabs.h"

namespace velko {

// The fixed scripts every content document gets at creation, in the order they run.
struct ContentScripts {
  std::string_view keyboard;     // shortcuts and the reader side button
  std::string_view cosmetic;     // hides advertisement and consent elements
  std::string_view cookie_lock;  // makes document.cookie empty while cookies are blocked
};

// Four flag lines (tab id, cosmetic, cookie and reader-button flags) so the scripts start
// with the current settings, then the keyboard script, then a line feed and the cosmetic
// script, then a line feed and the cookie lock.
std::string content_init_script(TabId tab_id, const Settings& settings, const ContentScripts& scripts);

}  // namespace velko
