#pragma once

#include <chrono>
#include <memory>

#include "shell/services.h"
#include "shell/user_event.h"

namespace velko {

// One detached, named thread per timer; it only sleeps and runs its function.
class ThreadTimers final : public port::Timers {
 public:
  void run_after(std::chrono::milliseconds delay, std::string thread_name, std::function<void()> fn) override;
};

// Starts "velko-tick": posts Tick every `interval` until the loop is gone. False when the
// thread could not be started (the browser then runs without the tick).
bool start_tick_thread(std::shared_ptr<EventProxy> proxy,
                       std::chrono::milliseconds interval = std::chrono::seconds(30));

}  // namespace velko
