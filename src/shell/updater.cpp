/*
 * Connects the updater module to the shell: download and release-check reports become event-loop
 * events, and a finished download is handed to the platform according to how the browser was
 * installed. start_download has to come before launch_installer, because it records the cache
 * folder that the swap of a per-user install works with.
 */
#include "shell/updater.h"

#include <unistd.h>

#include "update/launcher.h"

namespace velko {

UserEvent to_user_event(update::DownloadEvent report) {
  // The report is taken by value, so the visitor gets mutable references and can move the strings
  // out.
  return std::visit(
      [](auto& r) -> UserEvent {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, update::UpdateProgress>) {
          return event::UpdateProgress{r.received, r.total};
        } else if constexpr (std::is_same_v<R, update::UpdateReady>) {
          return event::UpdateReady{std::move(r.msi_path)};
        } else {
          // Takes whatever alternative is left; a new report type without a `message` member fails
          // to compile here.
          return event::UpdateError{std::move(r.message)};
        }
      },
      report);
}

update::PostUpdateAvailable post_update_offer(std::shared_ptr<EventProxy> proxy) {
  return [proxy = std::move(proxy)](const update::UpdateInfo& info) {
    return proxy->post(event::UpdateAvailable{info.current, info.latest, info.msi_url, info.page_url});
  };
}

PackageUpdater::PackageUpdater(update::DownloadConfig config, Platform& platform, update::Installation installation)
    : config_(std::move(config)), platform_(platform), installation_(std::move(installation)) {}

Status PackageUpdater::start_download(const std::string& url, const std::string& version,
                                      const std::filesystem::path& cache_dir, std::shared_ptr<EventProxy> proxy) {
  const auto path = update::installer_path(cache_dir, config_.package);
  // Set before the start is attempted, so it holds the folder even if the download thread does not
  // start.
  updates_folder_ = path.parent_path();
  // The lambda shares ownership of the proxy, so reports can arrive after this function returned.
  // A false from post means that the loop is gone, and the report is dropped.
  auto post = [proxy](update::DownloadEvent report) { (void)proxy->post(to_user_event(std::move(report))); };
  if (!update::start_installer_download(config_, {url, version}, path, post)) {
    return Error("Letöltés sikertelen: a letöltő szál nem indult el");
  }
  return {};
}

Status PackageUpdater::launch_installer(const std::filesystem::path& installer) {
  switch (installation_.kind) {
    case update::InstallKind::UserArchive: {
      // `installer` is the unpacked folder the download step answered, beside the installed one.
      const std::filesystem::path& dir = installation_.location;
      // The paths are compared as written, without touching the disk, so another spelling of the
      // same folder is refused too.
      if (installer != update::staged_folder(dir)) {
        return Error("A kibontott frissítés nem a telepített mappa mellett van: " + installer.string());
      }
      return update::launch_linux_swap(platform_, updates_folder_, dir, installer, update::previous_folder(dir),
                                       ::getpid());
    }
    case update::InstallKind::AppImage: return update::launch_installer(platform_, installer, installation_.location);
    case update::InstallKind::System: break;
  }
  // Reached for System installs, the same kind for which installs_updates() is false.
  return Error("A csomagkezelő telepítette VELKO-t: a frissítést is az telepíti");
}

bool PackageUpdater::installs_updates() const { return installation_.kind != update::InstallKind::System; }

std::shared_ptr<port::Updater> make_release_updater(const std::optional<update::UpdateChannel>& channel,
                                                    Platform& platform, const update::Installation& installation) {
  if (!channel) return nullptr;
  // The updater keeps a reference to `platform`, which must outlive it; `installation` is copied.
  return std::make_shared<PackageUpdater>(update::download_config(*channel, installation), platform, installation);
}

}  // namespace velko
