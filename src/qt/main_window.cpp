#include "qt/main_window.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <optional>

namespace velko::qt {
namespace {

QImage to_image(const IconPixels& p) {
  if (p.width == 0 || p.height == 0 || p.rgba.size() != size_t(p.width) * p.height * 4) return {};
  QImage img(reinterpret_cast<const uchar*>(p.rgba.data()), int(p.width), int(p.height), int(p.width * 4),
             QImage::Format_RGBA8888);
  return img.copy();  // detach from the caller's buffer
}

// The freedesktop settings portal's "color-scheme": 1 prefers dark, 2 light, 0 none.
std::optional<bool> portal_prefers_dark() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto msg = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                            "org.freedesktop.portal.Settings", "Read");
  msg << QString("org.freedesktop.appearance") << QString("color-scheme");
  QDBusMessage reply = bus.call(msg, QDBus::Block, 300);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  QVariant v = reply.arguments().first();
  // The value arrives wrapped once or twice in variants.
  while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  bool ok = false;
  uint scheme = v.toUInt(&ok);
  if (!ok || scheme == 0) return std::nullopt;
  return scheme == 1;
}

}  // namespace

MainWindow::MainWindow() {
  setWindowTitle("VELKO");
  setWindowFlag(Qt::FramelessWindowHint, true);
  setMinimumSize(480, 360);
  resize(1200, 800);
  setAttribute(Qt::WA_DeleteOnClose, false);
}

bool MainWindow::set_icons(const IconPixels& small, const IconPixels& big) {
  QIcon icon;
  QImage s = to_image(small), b = to_image(big);
  if (!s.isNull()) icon.addPixmap(QPixmap::fromImage(s));
  if (!b.isNull()) icon.addPixmap(QPixmap::fromImage(b));
  if (icon.isNull()) return false;
  setWindowIcon(icon);
  return true;
}

void MainWindow::start_drag() {
  if (auto* w = windowHandle()) w->startSystemMove();
}
void MainWindow::minimize() { showMinimized(); }
void MainWindow::maximize() { showMaximized(); }
void MainWindow::restore() { showNormal(); }
bool MainWindow::maximized() const { return isMaximized(); }

void MainWindow::set_fullscreen(bool on, bool was_maximized) {
  if (on) {
    if (!isFullScreen()) normal_geometry_ = was_maximized ? QRect() : geometry();
    showFullScreen();
    // Without a window manager that honours the full-screen state (a bare X server), the
    // request alone changes nothing: cover the screen ourselves, as a borderless window.
    if (QScreen* s = screen()) setGeometry(s->geometry());
    return;
  }
  if (was_maximized) {
    showMaximized();
  } else {
    showNormal();
    if (normal_geometry_.isValid()) setGeometry(normal_geometry_);
  }
}

bool MainWindow::fullscreen() const { return isFullScreen(); }

double MainWindow::scale_factor() const { return devicePixelRatioF(); }
int MainWindow::client_width() const { return int(std::lround(width() * devicePixelRatioF())); }
int MainWindow::client_height() const { return int(std::lround(height() * devicePixelRatioF())); }

void MainWindow::place(QWidget* child, int x, int y, int w, int h) const {
  double s = devicePixelRatioF();
  if (s <= 0) s = 1;
  auto l = [s](int v) { return int(std::lround(v / s)); };
  child->setGeometry(l(x), l(y), l(w), l(h));
}

bool MainWindow::dark_theme() const {
  if (auto dark = portal_prefers_dark()) return *dark;
  return palette().color(QPalette::Window).lightness() < 128;
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  last_scale_ = devicePixelRatioF();
  if (on_resized) on_resized();
}

bool MainWindow::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  switch (e->type()) {
    case QEvent::WinIdChange:
    case QEvent::Show:
      // The native window exists from here on: follow the screen it is on.
      if (QWindow* w = windowHandle()) {
        connect(w, &QWindow::screenChanged, this, &MainWindow::watch_screen, Qt::UniqueConnection);
        watch_screen(w->screen());
      }
      break;
    case QEvent::ScreenChangeInternal: check_scale(); break;
    default: break;
  }
  return handled;
}

void MainWindow::watch_screen(QScreen* screen) {
  disconnect(screen_dpi_);
  if (screen) {
    // The new ratio is in place only after the screen's own handlers ran: look once the
    // event loop is back.
    screen_dpi_ =
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MainWindow::check_scale, Qt::QueuedConnection);
  }
  QMetaObject::invokeMethod(this, &MainWindow::check_scale, Qt::QueuedConnection);
}

void MainWindow::check_scale() {
  const double scale = devicePixelRatioF();
  if (last_scale_ == 0) {
    last_scale_ = scale;
    return;
  }
  if (scale == last_scale_) return;
  // A new scale factor at the same logical size brings no resize event, yet every view's
  // physical bounds change with it.
  last_scale_ = scale;
  if (on_resized) on_resized();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  e->accept();
  if (on_close) on_close();
}

}  // namespace velko::qt
