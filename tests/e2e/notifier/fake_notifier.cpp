// A desktop notification service for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus it is started on, writes every call it
// gets to stdout as one JSON line, and sends the service's signals when told on stdin:
// "click ID" (the default action) and "dismiss ID" (closed by the person).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Used for the registered object and for the signals it sends; clients match signals by path and
// interface, so both sides have to share these values.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The flush matters: stdout is block-buffered when it is a pipe, so without it a test would wait
// for lines still held in the buffer.
void print(const QJsonObject& o) {
  std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// main exports all slots of this class, so a new public slot becomes a callable D-Bus method under
// the interface named here. signal() stays outside the slots to keep it off the bus.
class Service : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public slots:
  QStringList GetCapabilities() {
    return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
  }

  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    // A nonzero replaces is handed back as it is and leaves last_ alone: two fresh calls give 1
    // and 2, then replaces 1 gives 1 again. Counting up first keeps 0, which means "replaces
    // nothing", from being the first id.
    const uint id = replaces ? replaces : ++last_;
    QJsonObject image;
    if (hints.contains(QStringLiteral("image-data"))) {
      int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
      bool alpha = false;
      QByteArray data;
      // The struct inside the variant arrives still marshalled, so its fields are read by hand in
      // wire order. arg is const because the const beginStructure reads, while the other overload
      // writes.
      const QDBusArgument arg = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
      arg.beginStructure();
      arg >> width >> height >> stride >> alpha >> bits >> channels >> data;
      arg.endStructure();
      // Through uchar a byte 0xFF is logged as 255, not -1. Without the hint, image stays an empty
      // object.
      QJsonArray first;
      for (int i = 0; i < 4 && i < data.size(); ++i) first.append(int(uchar(data[i])));
      image = {{"width", width}, {"height", height},     {"stride", stride},          {"alpha", alpha},
               {"bits", bits},   {"channels", channels}, {"bytes", int(data.size())}, {"first", first}};
    }
    print({{"event", "notify"},
           {"id", int(id)},
           {"app", app},
           {"replaces", int(replaces)},
           {"icon", icon},
           {"summary", summary},
           {"body", body},
           {"actions", QJsonArray::fromStringList(actions)},
           {"hints", int(hints.size())},
           {"image", image},
           {"timeout", timeout}});
    return id;
  }

  void CloseNotification(uint id) {
    print({{"event", "close"}, {"id", int(id)}});
    // Reason 3 stands for closed by this call, 2 for dismissed by the person. The uint casts keep
    // the D-Bus type unsigned.
    signal(QStringLiteral("NotificationClosed"), {id, uint(3)});
  }

  QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
    vendor = QStringLiteral("velko-tests");
    version = QStringLiteral("1");
    spec = QStringLiteral("1.2");
    return QStringLiteral("fake-notifier");
  }

 public:
  void signal(const QString& name, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createSignal(kPath, kInterface, name);
    m.setArguments(args);
    QDBusConnection::sessionBus().send(m);
  }

 private:
  uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Service service;
  // The object goes first, so whoever sees the name on the bus finds the object already there.
  // Registering fails when another service owns the name.
  if (!bus.isConnected() || !bus.registerObject(kPath, &service, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "fake_notifier: the session bus refused: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    // End of input ends the event loop, so closing stdin stops the service.
    if (!std::getline(std::cin, line)) {
      app.quit();
      return;
    }
    const QStringList words = QString::fromStdString(line).split(' ', Qt::SkipEmptyParts);
    if (words.size() != 2) return;
    const uint id = words[1].toUInt();
    if (words[0] == QStringLiteral("click"))
      service.signal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
    if (words[0] == QStringLiteral("dismiss")) service.signal(QStringLiteral("NotificationClosed"), {id, uint(2)});
    print({{"event", "sent"}, {"what", words[0]}, {"id", int(id)}});
  });
  // Comes after both registrations, so a test that waits for this line can call at once.
  print({{"event", "ready"}});
  return app.exec();
}

#include "fake_notifier.moc"
