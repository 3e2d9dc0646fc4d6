#include "qt/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace velko::qt {

std::optional<bool> power_saver_profile_active(int timeout_ms) {
  // The system bus is shared by every thread; a blocking call with a short time-out keeps
  // a missing daemon from stalling the caller.
  auto bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  auto msg = QDBusMessage::createMethodCall("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                            "org.freedesktop.DBus.Properties", "Get");
  msg << QString("net.hadess.PowerProfiles") << QString("ActiveProfile");
  QDBusMessage reply = bus.call(msg, QDBus::Block, timeout_ms);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  QVariant v = reply.arguments().first();
  while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  return v.toString() == QLatin1String("power-saver");
}

PowerStatus DesktopPlatform::power_status() const {
  PowerStatus st = inner_->power_status();
  st.battery_saver = power_saver_profile_active().value_or(false);
  return st;
}

}  // namespace velko::qt
