#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell/services.h"
#include "shell/user_event.h"
#include "update/download.h"

namespace velko {

// The installer download's reports as the event loop receives them.
UserEvent to_user_event(update::DownloadEvent report);

// The updater of this build: the package download on its own thread, reporting through
// the event-loop proxy, and the platform's hand-over to the downloaded package.
class PackageUpdater final : public port::Updater {
 public:
  // `appimage` is the APPIMAGE variable's value when the browser runs from an AppImage:
  // then the image itself is what the hand-over replaces.
  PackageUpdater(update::DownloadConfig config, Platform& platform, std::optional<std::string> appimage);

  void start_download(const std::string& url, const std::filesystem::path& cache_dir,
                      std::shared_ptr<EventProxy> proxy) override;
  Status launch_installer(const std::filesystem::path& installer, const std::filesystem::path& executable) override;

 private:
  update::DownloadConfig config_;
  Platform& platform_;
  std::optional<std::string> appimage_;
};

}  // namespace velko
