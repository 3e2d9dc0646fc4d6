#include "update/update_check.h"

#include <system_error>
#include <thread>

#include "base/log.h"
#include "update/thread_name.h"

namespace velko::update {

namespace {

constexpr log::Logger kLog("velko_update");

}  // namespace

void run_update_check(const ReleaseCheckConfig& config, std::chrono::milliseconds delay,
                      const PostUpdateAvailable& post) {
  std::this_thread::sleep_for(delay);
  auto result = check_for_update(config);
  if (!result) {
    kLog.info("Frissítés-ellenőrzés sikertelen (csendes).", {{"error", result.error()}});
    return;
  }
  if (!*result) {
    kLog.info("Frissítés-ellenőrzés: nincs új verzió.");
    return;
  }
  // A loop that has already ended drops the event; there is nothing left to tell.
  (void)post(**result);
}

bool start_update_check(ReleaseCheckConfig config, PostUpdateAvailable post, std::chrono::milliseconds delay) {
  try {
    std::thread([config = std::move(config), post = std::move(post), delay] {
      name_current_thread("velko-update-check");
      run_update_check(config, delay, post);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool start_release_check(const std::optional<UpdateChannel>& channel, const std::optional<std::string>& appimage,
                         PostUpdateAvailable post, std::chrono::milliseconds delay) {
  if (!channel) {
    kLog.info("Frissítés-ellenőrzés kikapcsolva: ez a build nem tartalmaz kiadási csatornát.");
    return false;
  }
#ifndef _WIN32
  if (!appimage || appimage->empty()) {
    kLog.info("Frissítés-ellenőrzés kikapcsolva: a VELKO nem AppImage-ből fut.");
    return false;
  }
#else
  (void)appimage;
#endif
  ReleaseCheckConfig config;
  config.endpoint = channel->feed_url;
  return start_update_check(std::move(config), std::move(post), delay);
}

DownloadConfig download_config(const UpdateChannel& channel) {
  DownloadConfig config;
#ifndef _WIN32
  config.verifier = std::make_shared<Ed25519PackageVerifier>(channel.public_key, config.http);
#else
  // The Windows package is checked by its Authenticode signature in the Windows platform code,
  // which sets the verifier; until then every download fails rather than run unchecked code.
  (void)channel;
#endif
  return config;
}

}  // namespace velko::update
