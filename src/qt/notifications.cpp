/*
 * Sends page notifications to the desktop with asynchronous D-Bus calls and keeps each shown one
 * under the id the server gave it. The first call of present() asks the server what it can do;
 * those that come before the answer wait in `waiting_`, then go through notify(), which files them
 * in `shown_` and `order_` once the server has replied. The server's signals carry that id, and
 * one not found in `shown_` is ignored. Whichever side closes a notification, forget() cuts its
 * signals so that the closing does not come back.
 */
#include "qt/notifications.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QWebEngineNotification>
#include <QWidget>
#include <algorithm>

#include "base/log.h"
#include "qt/main_window.h"
#include "shell/desktop_notification.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 2000;
// A page may send as many as it likes: past this many on the desktop, the oldest goes.
constexpr size_t kMaxShown = 20;
// The page's icon goes to the desktop no larger than this on either side.
constexpr int kMaxIconSide = 96;

QString qstr(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }

// The page's icon as the "image-data" hint (iiibiiay: width, height, row stride, alpha,
// bits per sample, channels, RGBA bytes), scaled down to fit kMaxIconSide; a null
// QVariant without an icon.
QVariant image_data(const QImage& icon) {
  if (icon.isNull() || icon.width() <= 0 || icon.height() <= 0) return {};
  QImage img = icon;
  // A 192 × 128 icon becomes 96 × 64; one that already fits keeps its size.
  if (img.width() > kMaxIconSide || img.height() > kMaxIconSide)
    img = img.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Fixes the byte order to R, G, B, A whatever format the icon came in: the 8 bits and 4 channels
  // sent below count on it.
  img = img.convertToFormat(QImage::Format_RGBA8888);
  const int stride = img.width() * 4;
  QByteArray bytes;
  bytes.reserve(stride * img.height());
  // Copied row by row without padding, so the array matches the stride sent: 96 × 64 gives 384
  // bytes a row, 24576 in all.
  for (int y = 0; y < img.height(); ++y) bytes.append(reinterpret_cast<const char*>(img.constScanLine(y)), stride);
  QDBusArgument arg;
  arg.beginStructure();
  arg << img.width() << img.height() << stride << true << 8 << 4 << bytes;
  arg.endStructure();
  return QVariant::fromValue(arg);
}

void close_on_desktop(uint id) {
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  msg << id;
  QDBusConnection::sessionBus().asyncCall(msg, kCallTimeoutMs);
}

}  // namespace

DesktopNotifications::DesktopNotifications(Clicked clicked, QObject* parent)
    : QObject(parent), clicked_(std::move(clicked)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Qt finds the slots by these signature strings, so a changed parameter type in the header has
  // to be changed here too.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(on_action(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(on_closed(uint, uint)));
}

void DesktopNotifications::present(std::unique_ptr<QWebEngineNotification> notification) {
  if (!notification) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    kLog.debug("Értesítés nem jeleníthető meg: nincs munkamenet-busz");
    return;
  }
  Shared n(notification.release());
  // Tests that the server has answered, not what it said: a stored false also sends at once.
  if (markup_) {
    notify(std::move(n));
    return;
  }
  if (waiting_.size() >= kMaxShown) return;  // dropped unshown
  waiting_.push_back(std::move(n));
  if (asking_) return;
  asking_ = true;
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(msg, kCallTimeoutMs), this);
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QStringList> reply = *w;
    // A failed query counts as "no markup" and is stored too, so it is not repeated for the next
    // notification.
    markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
    asking_ = false;
    std::vector<Shared> waiting;
    waiting.swap(waiting_);
    for (Shared& n : waiting) notify(std::move(n));
  });
}

void DesktopNotifications::notify(Shared n) {
  const DesktopNotificationText text = desktop_notification_text(
      str(n->title()), str(n->message()), str(n->origin().toString(QUrl::FullyEncoded)), markup_.value_or(false));
  // A notification with the tag and origin of one on screen takes its place.
  uint replaces = 0;
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    // Without a tag, two notifications of one site stay side by side.
    if (!n->tag().isEmpty() && it->second->matches(n.get())) {
      replaces = it->first;
      break;
    }
  }
  QVariantMap hints;
  if (QVariant image = image_data(n->icon()); image.isValid()) hints.insert(QStringLiteral("image-data"), image);
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // A `replaces` of 0 asks for a new notification and -1 leaves its duration to the server.
  // Actions go as key and label pairs; on_action() compares with the key "default".
  msg << QStringLiteral("VELKO") << replaces << QString() << qstr(text.summary) << qstr(text.body)
      << QStringList{QStringLiteral("default"), QStringLiteral("Megnyitás")} << hints << int(-1);
  auto* watch = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, kCallTimeoutMs), this);
  // The captured `n` keeps the notification alive until the reply; after an error it goes with the
  // lambda, and one it was to replace stays in `shown_`.
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this, n, replaces](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<uint> reply = *w;
    if (reply.isError()) {
      kLog.debug("Értesítés nem jeleníthető meg", {{"error", str(reply.error().message())}});
      return;
    }
    const uint id = reply.value();
    // The replaced one goes first, usually under the same id as the new one. The second call then
    // finds nothing; otherwise it keeps an id from standing in `order_` twice.
    if (replaces) forget(replaces);
    forget(id);
    shown_[id] = n;
    order_.push_back(id);
    // The page's script closes it: it goes from the desktop too.
    connect(n.get(), &QWebEngineNotification::closed, this, [this, id] {
      if (!shown_.count(id)) return;
      close_on_desktop(id);
      forget(id);
    });
    n->show();
    while (shown_.size() > kMaxShown) close(order_.front());
  });
}

void DesktopNotifications::on_action(uint id, const QString& action) {
  auto it = shown_.find(id);
  if (it == shown_.end() || action != QStringLiteral("default")) return;
  // Holds the notification through the calls below, even if one of them takes it out of `shown_`.
  Shared n = it->second;
  if (clicked_) clicked_(n->origin().toString(QUrl::FullyEncoded).toStdString());
  n->click();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<MainWindow*>(w)) {
      window->raise();
      window->activateWindow();
    }
  }
}

void DesktopNotifications::on_closed(uint id, uint /*reason*/) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  Shared n = it->second;
  // Forgotten before close(), so a closed signal raised by it no longer reaches the handler from
  // notify(), which would ask the server to close it again.
  forget(id);
  n->close();
}

void DesktopNotifications::close(uint id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  Shared n = it->second;
  forget(id);
  close_on_desktop(id);
  n->close();
}

void DesktopNotifications::forget(uint id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  // The erase needs the id to be there: `order_` and `shown_` must change together.
  order_.erase(std::find(order_.begin(), order_.end(), id));
  Shared keep = std::move(it->second);
  shown_.erase(it);
  QObject::disconnect(keep.get(), nullptr, this, nullptr);
  // The empty lambda's capture is the reference held until the event loop runs it.
  QMetaObject::invokeMethod(
      this, [keep] {}, Qt::QueuedConnection);
}

}  // namespace velko::qt
