#pragma once

#include <QByteArray>
#include <QObject>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

class QLocalServer;
class QLocalSocket;

namespace velko::qt {

// The running instance's end of the hand-over: listens on the profile's socket and
// passes each valid request's addresses to `on_open`, on the event-loop thread. A request
// that breaks the rules, grows past the size limit or does not finish in a few seconds
// is answered "refused" (or dropped) and logged; nothing of it is opened.
class InstanceServer final : public QObject {
  Q_OBJECT
 public:
  using OnOpen = std::function<void(const std::vector<std::string>&)>;

  // Only the process holding the profile's lock may call this: a file left at `socket`
  // belongs to an instance that ended and is replaced.
  static Result<InstanceServer*> listen(const std::filesystem::path& socket, OnOpen on_open, QObject* parent);

 private:
  InstanceServer(OnOpen on_open, QObject* parent);
  void accept_pending();
  void read_from(QLocalSocket* client, QByteArray& received);

  QLocalServer* server_ = nullptr;
  OnOpen on_open_;
};

}  // namespace velko::qt
