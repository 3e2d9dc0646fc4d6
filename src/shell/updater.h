#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell/services.h"
#include "shell/user_event.h"
#include "update/download.h"
#include "update/update_check.h"

namespace velko {

// The installer download's reports as the event loop receives them.
UserEvent to_user_event(update::DownloadEvent report);

// The release check's report: posts UpdateAvailable through `proxy` (false once the loop is gone).
update::PostUpdateAvailable post_update_offer(std::shared_ptr<EventProxy> proxy);

// The updater of this build: the package download on its own thread, reporting through
// the event-loop proxy, and the platform's hand-over to the downloaded package.
class PackageUpdater final : public port::Updater {
 public:
  // `appimage` is the APPIMAGE variable's value when the browser runs from an AppImage:
  // then the image itself is what the hand-over replaces.
  PackageUpdater(update::DownloadConfig config, Platform& platform, std::optional<std::string> appimage);

  Status start_download(const std::string& url, const std::string& version, const std::filesystem::path& cache_dir,
                        std::shared_ptr<EventProxy> proxy) override;
  Status launch_installer(const std::filesystem::path& installer) override;

 private:
  update::DownloadConfig config_;
  Platform& platform_;
  std::optional<std::string> appimage_;
};

// The browser's updater for its release channel; null for a build without one (such a build
// never offers an update). `appimage` as for PackageUpdater.
std::shared_ptr<port::Updater> make_release_updater(const std::optional<update::UpdateChannel>& channel,
                                                    Platform& platform, std::optional<std::string> appimage);

}  // namespace velko
