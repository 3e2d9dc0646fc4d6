#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace velko::qt {

// An RGBA pixel buffer, four bytes per pixel, rows top to bottom.
struct IconPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The one top-level window: frameless (the chrome page draws the title bar), title
// "VELKO", 1200 × 800 logical pixels at first, at least 480 × 360. Every pixel inside
// belongs to a child web view.
class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  MainWindow();

  // Sets the small and big icons; false when neither gives a usable image.
  bool set_icons(const IconPixels& small, const IconPixels& big);

  void start_drag();  // a system move, as a title-bar drag would start
  void minimize();
  void maximize();
  void restore();
  bool maximized() const;
  // Borderless full screen and back to the previous normal or maximised state.
  void set_fullscreen(bool on, bool was_maximized);
  bool fullscreen() const;

  double scale_factor() const;
  // The client area in physical pixels.
  int client_width() const;
  int client_height() const;
  // Places a child in physical pixels.
  void place(QWidget* child, int x, int y, int w, int h) const;

  // Whether the desktop asks for a dark theme (the settings portal's colour scheme,
  // else the palette's window colour).
  bool dark_theme() const;

  // The size in physical pixels changed: a resize, or a new scale factor (the window moved
  // to another screen, or the screen's scale changed) at the same logical size.
  std::function<void()> on_resized;
  std::function<void()> on_close;  // the user closed the window

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void watch_screen(QScreen* screen);
  void check_scale();

  QRect normal_geometry_;  // where a normal window was before full screen
  double last_scale_ = 0;  // the scale factor the views were last laid out for
  QMetaObject::Connection screen_dpi_;
};

}  // namespace velko::qt
