/*
 * Gathers each local client's bytes in a buffer of its own until the message is complete or
 * invalid, writes one answer, and then hands the decoded addresses to the callback. Signals and
 * timers drive every step after listening starts, so a slow client does not block the event loop.
 */
#include "qt/instance_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <memory>

#include "base/log.h"
#include "shell/instance_message.h"

namespace velko::qt {
namespace {
constexpr log::Logger kLog("velko");
constexpr int kClientTimeoutMs = 5000;
}  // namespace

InstanceServer::InstanceServer(OnOpen on_open, QObject* parent) : QObject(parent), on_open_(std::move(on_open)) {}

Result<InstanceServer*> InstanceServer::listen(const std::filesystem::path& socket, OnOpen on_open, QObject* parent) {
  auto* self = new InstanceServer(std::move(on_open), parent);
  self->server_ = new QLocalServer(self);
  self->server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = QString::fromStdString(socket.string());
  // A socket file left behind would make listen() fail because the name is taken.
  QLocalServer::removeServer(name);
  if (!self->server_->listen(name)) {
    // The text is copied before the delete, since server_ is a child of self and goes with it.
    Error e("A VELKO socket nem indítható: " + self->server_->errorString().toStdString());
    delete self;
    return e;
  }
  connect(self->server_, &QLocalServer::newConnection, self, &InstanceServer::accept_pending);
  return self;
}

void InstanceServer::accept_pending() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    // The read handler shares ownership of this buffer, so partial messages survive between
    // readyRead signals.
    auto received = std::make_shared<QByteArray>();
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client, received] { read_from(client, *received); });
    // A writer that never finishes must not hold the connection open.
    QTimer::singleShot(kClientTimeoutMs, client, [client] {
      kLog.warn("Megnyitási kérés időtúllépés — kapcsolat bontva");
      client->abort();
    });
  }
}

void InstanceServer::read_from(QLocalSocket* client, QByteArray& received) {
  // Reads at most one byte past the limit: with a limit of 100 and 40 held, up to 61 more. That
  // byte tells an oversized message from one that just fits.
  received += client->read(qint64(instance::kMaxMessageBytes) - received.size() + 1);
  const std::string_view text(received.constData(), size_t(received.size()));
  auto state = instance::progress(text);
  if (state && *state == instance::Progress::Incomplete) return;
  // Later bytes must not trigger a second answer; the deleteLater connection has the client as
  // receiver and stays.
  client->disconnect(this);
  std::vector<std::string> urls;
  if (state) {
    auto decoded = instance::decode(text);
    if (decoded) {
      urls = std::move(decoded).value();
    } else {
      // A decoding error replaces the state, so both kinds of failure share the refusal below.
      state = std::move(decoded).error();
    }
  }
  if (!state) {
    kLog.warn("Megnyitási kérés elutasítva", {{"error", state.error()}});
    client->write(instance::kRejected.data(), qint64(instance::kRejected.size()));
  } else {
    kLog.info("Megnyitási kérés egy új indítástól", {{"urls", static_cast<int64_t>(urls.size())}});
    client->write(instance::kAccepted.data(), qint64(instance::kAccepted.size()));
  }
  // The answer leaves now, not when the loop next runs: opening the tabs takes a while,
  // and the second start waits for nothing but this line.
  client->flush();
  client->disconnectFromServer();
  if (state) {
    // Runs on a later loop turn, after the answer was flushed, and is dropped if this object is
    // destroyed first.
    QTimer::singleShot(0, this, [this, urls = std::move(urls)] { on_open_(urls); });
  }
}

}  // namespace velko::qt
