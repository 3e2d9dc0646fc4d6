#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/geometry.h"
#include "shell/tabs.h"
#include "shell/web_view.h"

namespace velko {

// How one content view is made. The factory's implementation attaches the page bridge,
// the request handling, the internal-page handler, downloads, audio and full-screen
// reports, and posts their events for `tab_id`.
struct ContentViewConfig {
  TabId tab_id = 0;
  std::string url;       // the tab's address as stored
  std::string load_url;  // what the view navigates to after starting on "about:blank"
  InitScripts init_scripts;
  std::string user_agent;
  std::string browser_arguments;
  bool devtools_enabled = false;
  Rgba background;
  Rect bounds;
};

struct ChromeViewConfig {
  std::string html;
  std::string browser_arguments;
  bool devtools_enabled = false;
  Rect bounds;
};

struct HudViewConfig {
  std::string html;
  std::string browser_arguments;
  Rect bounds;  // transparent background, no developer tools
};

class ViewFactory {
 public:
  virtual ~ViewFactory() = default;
  // Fails with "WebView2 content példány létrehozása sikertelen". The chrome and HUD
  // views fail with the engine's own error; the shell adds the context.
  virtual Result<std::unique_ptr<WebView>> create_content_view(const ContentViewConfig& config) = 0;
  virtual Result<std::unique_ptr<WebView>> create_chrome_view(const ChromeViewConfig& config) = 0;
  virtual Result<std::unique_ptr<WebView>> create_hud_view(const HudViewConfig& config) = 0;
  // Where the next download of any content view goes. The shell calls it at start-up and
  // whenever the setting changes, so a change applies at once, not with the next view.
  virtual void set_downloads_directory(const std::filesystem::path& folder) = 0;
};

}  // namespace velko
