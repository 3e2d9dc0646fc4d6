#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace velko {
class EventProxy;
}

// Services the shell asks for and that live outside it: threads and timers, the process
// exit and the updater.
namespace velko::port {

class Timers {
 public:
  virtual ~Timers() = default;
  // Runs `fn` once on a new thread named `thread_name`, after `delay`.
  virtual void run_after(std::chrono::milliseconds delay, std::string thread_name, std::function<void()> fn) = 0;
};

class Lifecycle {
 public:
  virtual ~Lifecycle() = default;
  // Ends the whole process at once with this code; nothing is saved or closed first.
  virtual void exit_process(int code) = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Starts downloading the package the feed offered as `version` on its own thread
  // ("velko-update-download"); it reports only through `proxy` (UpdateProgress, then
  // UpdateReady or UpdateError). An error when the download could not be started: then
  // nothing will be reported.
  virtual Status start_download(const std::string& url, const std::string& version,
                                const std::filesystem::path& cache_dir, std::shared_ptr<EventProxy> proxy) = 0;
  // Hands over to the downloaded package, which replaces the installed browser and restarts
  // it. Which file that is, is the updater's business (an AppImage, the executable).
  virtual Status launch_installer(const std::filesystem::path& installer) = 0;
  // False when the browser's files belong to a package manager: an update is then offered by
  // its release page, never downloaded.
  virtual bool installs_updates() const { return true; }
};

}  // namespace velko::port
