#pragma once

// What the hand-over script tests share: a process standing in for the running browser,
// which the script waits for, and a patient wait for what the script does after it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velko::update::stand_in {

// Lives until end_browser.
inline pid_t start_browser() {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

inline void end_browser(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Polls for up to 20 s: the script runs on its own, after the browser has gone.
template <typename Done>
bool wait_until(Done done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace velko::update::stand_in
