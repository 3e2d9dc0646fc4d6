#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWebEngineNotification;

namespace velko::qt {

// Shows the pages' notifications on the desktop through the notification service on the
// session bus. A click on one tells `clicked` the page's origin (the shell shows the
// site's tab), is the page's notification click and brings the window forward; closed by
// either side (the person, the server or the page), it is closed on the other. Without a
// session bus or a service, a notification is dropped, as the page would see a closed one.
class DesktopNotifications final : public QObject {
  Q_OBJECT
 public:
  using Clicked = std::function<void(const std::string& origin)>;
  DesktopNotifications(Clicked clicked, QObject* parent);
  void present(std::unique_ptr<QWebEngineNotification> notification);

 private slots:
  void on_action(uint id, const QString& action);
  void on_closed(uint id, uint reason);

 private:
  using Shared = std::shared_ptr<QWebEngineNotification>;
  void notify(Shared notification);
  // Lets go of a notification once the signal that may be running from it has returned.
  void forget(uint id);
  // Takes one off the desktop and tells its page it was closed.
  void close(uint id);

  Clicked clicked_;
  std::map<uint, Shared> shown_;  // by the server's id
  std::deque<uint> order_;        // the ids of `shown_`, oldest first
  std::optional<bool> markup_;    // whether the server reads bodies as markup; asked once
  bool asking_ = false;
  std::vector<Shared> waiting_;  // until the server has said what it can do
};

}  // namespace velko::qt
