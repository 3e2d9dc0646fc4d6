#pragma once

#include <string>
#include <string_view>

#include "settings/settings.h"
#include "shell/tabs.h"
#include "shell/web_view.h"

namespace velko {

// The fixed scripts every content document gets at creation, in the order they run.
struct ContentScripts {
  std::string_view keyboard;     // shortcuts and the reader side button
  std::string_view cosmetic;     // hides advertisement and consent elements
  std::string_view cookie_lock;  // makes document.cookie empty while cookies are blocked
};

// Flag lines so the scripts start with the current settings, then the scripts. Our own
// world gets the tab id, cosmetic and reader-button flags, the keyboard script and, after
// a line feed, the cosmetic script; the page's world gets the cookie flag and the cookie
// lock, which must replace the page's own document.cookie.
InitScripts content_init_scripts(TabId tab_id, const Settings& settings, const ContentScripts& scripts);

}  // namespace velko
