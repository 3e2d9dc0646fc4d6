#pragma once

#include <string>

#include "shell/geometry.h"

namespace velko {

// The one top-level window, without a system title bar. Event-loop thread only.
class Window {
 public:
  virtual ~Window() = default;

  // The client area in physical pixels.
  virtual Size inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_maximized() const = 0;

  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  // Borderless full screen on the monitor nearest to the window, and back.
  virtual void set_fullscreen(bool on) = 0;
  virtual void hide() = 0;
  // Shows the window (restored if it was minimised) and asks the desktop to give it focus.
  virtual void bring_to_front() = 0;
  // Lets the system move the window with the mouse, as if its title bar were pressed.
  virtual void start_drag() = 0;
  // Whether the desktop currently uses a dark theme.
  virtual bool prefers_dark_theme() const = 0;
  // Puts `text` on the system clipboard.
  virtual void copy_to_clipboard(const std::string& text) = 0;
};

}  // namespace velko
