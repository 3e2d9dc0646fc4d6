#include "shell/updater.h"

#include "update/launcher.h"

namespace velko {

UserEvent to_user_event(update::DownloadEvent report) {
  return std::visit(
      [](auto& r) -> UserEvent {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, update::UpdateProgress>) {
          return event::UpdateProgress{r.received, r.total};
        } else if constexpr (std::is_same_v<R, update::UpdateReady>) {
          return event::UpdateReady{std::move(r.msi_path)};
        } else {
          return event::UpdateError{std::move(r.message)};
        }
      },
      report);
}

PackageUpdater::PackageUpdater(update::DownloadConfig config, Platform& platform, std::optional<std::string> appimage)
    : config_(std::move(config)), platform_(platform), appimage_(std::move(appimage)) {}

void PackageUpdater::start_download(const std::string& url, const std::filesystem::path& cache_dir,
                                    std::shared_ptr<EventProxy> proxy) {
  const auto path = update::installer_path(cache_dir, config_.package);
  auto post = [proxy](update::DownloadEvent report) { (void)proxy->post(to_user_event(std::move(report))); };
  if (!update::start_installer_download(config_, url, path, post)) {
    // Without the thread nothing would ever clear the busy flag: report it as a failure.
    (void)proxy->post(event::UpdateError{"Letöltés sikertelen: a letöltő szál nem indult el"});
  }
}

Status PackageUpdater::launch_installer(const std::filesystem::path& installer,
                                        const std::filesystem::path& executable) {
  const std::filesystem::path target = appimage_ ? update::update_target(platform_, appimage_) : executable;
  return update::launch_installer(platform_, installer, target);
}

}  // namespace velko
