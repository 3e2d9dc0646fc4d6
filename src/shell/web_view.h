#pragma once

#include <string>

#include "base/result.h"
#include "shell/geometry.h"

namespace velko {

// One embedded page: the chrome page, the HUD or a tab's content. The shell drives
// every view through this interface, so the controller runs without an engine.
// Every operation runs on the event-loop thread.
class WebView {
 public:
  virtual ~WebView() = default;

  // Starts a navigation to `url` (already in the form the engine loads).
  virtual Status load(const std::string& url) = 0;
  // Runs `script` in the current document without waiting for its result.
  virtual Status run_script(const std::string& script) = 0;
  virtual Status reload() = 0;
  virtual Status go_back() = 0;
  virtual Status go_forward() = 0;
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  // Opens the developer tools for this view; never closes them.
  virtual Status open_devtools() = 0;

  virtual void set_bounds(const Rect& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  // Stacking among the window's child views: to the top, or to the bottom.
  virtual void raise() = 0;
  virtual void lower() = 0;
  // Moves the keyboard focus into the view.
  virtual Status focus() = 0;
  virtual Status set_background_color(const Rgba& color) = 0;
  // Destroys the page; the object is dropped right after.
  virtual void close() = 0;
};

}  // namespace velko
