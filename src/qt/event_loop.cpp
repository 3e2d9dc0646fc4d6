#include "qt/event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velko::qt {

void EventPoster::post(std::function<void()> work) const {
  auto* app = QCoreApplication::instance();
  if (!app || !work) return;
  // A queued call to a functor on the application object runs on the thread that owns
  // it (the GUI thread) and is safe to make from any thread.
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

int run_event_loop() { return QCoreApplication::exec(); }

void quit_event_loop(int code) { QCoreApplication::exit(code); }

}  // namespace velko::qt
