/*
 * Runs timers and the periodic tick on detached threads, so nothing here can join or cancel them,
 * and whatever they use must be owned by the thread itself. Both starters catch the system_error
 * that std::thread throws when no thread can be created.
 */
#include "shell/threads.h"

#include <system_error>
#include <thread>

#include "base/log.h"
#include "shell/shell.h"
#include "update/thread_name.h"

namespace velko {
namespace {
constexpr log::Logger kLog("velko_shell");
}

void ThreadTimers::run_after(std::chrono::milliseconds delay, std::string thread_name, std::function<void()> fn) {
  try {
    std::thread([delay, name = std::move(thread_name), fn = std::move(fn)] {
      update::name_current_thread(name);
      std::this_thread::sleep_for(delay);
      fn();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread: the timer never fires, as if the event were lost.
    kLog.warn("Időzítő szál indítása sikertelen", {{"error", e.what()}});
  }
}

bool start_tick_thread(std::shared_ptr<EventProxy> proxy, std::chrono::milliseconds interval) {
  try {
    // The lambda owns a share of the proxy, which keeps it alive for this thread's whole life.
    std::thread([proxy = std::move(proxy), interval] {
      update::name_current_thread("velko-tick");
      run_tick_loop(*proxy, interval);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velko
