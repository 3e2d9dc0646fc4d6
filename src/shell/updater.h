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
  // `installation` says what the hand-over replaces: an AppImage, or a per-user install's
  // folder (the download step has unpacked the new version beside it).
  PackageUpdater(update::DownloadConfig config, Platform& platform, update::Installation installation);

  Status start_download(const std::string& url, const std::string& version, const std::filesystem::path& cache_dir,
                        std::shared_ptr<EventProxy> proxy) override;
  Status launch_installer(const std::filesystem::path& installer) override;
  bool installs_updates() const override;

 private:
  update::DownloadConfig config_;
  Platform& platform_;
  update::Installation installation_;
  // The cache folder the package is downloaded to; the hand-over's script and log go there too.
  std::filesystem::path updates_folder_;
};

// The browser's updater for its release channel; null for a build without one (such a build
// never offers an update). `installation` as for PackageUpdater.
std::shared_ptr<port::Updater> make_release_updater(const std::optional<update::UpdateChannel>& channel,
                                                    Platform& platform, const update::Installation& installation);

}  // namespace velko
