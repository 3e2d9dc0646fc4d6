#pragma once

#include <functional>
#include <memory>

namespace velko::qt {

// Posts work to the GUI thread's event loop. Copies are cheap and may be used from any
// thread; work posted after the loop ended is dropped.
class EventPoster {
 public:
  void post(std::function<void()> work) const;
};

// Runs the GUI thread's loop until quit(); returns the exit code.
int run_event_loop();
void quit_event_loop(int code);

}  // namespace velko::qt
