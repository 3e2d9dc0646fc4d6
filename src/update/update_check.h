#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "update/download.h"
#include "update/release_check.h"
#include "update/signature.h"

// Where the release check and the download get started, and what a build's release channel is.
namespace velko::update {

// The release channel compiled into the build (the CMake cache variables VELKO_UPDATE_FEED_URL
// and VELKO_UPDATE_PUBLIC_KEY). A build without it offers no updates.
struct UpdateChannel {
  std::string feed_url;
  PublicKey public_key{};
};
std::optional<UpdateChannel> build_update_channel();

// Posts UpdateAvailable into the event loop; false when the loop has ended (the event is then
// dropped).
using PostUpdateAvailable = std::function<bool(const UpdateInfo&)>;

inline constexpr std::chrono::milliseconds kUpdateCheckDelay{3000};

// The body of the thread "velko-update-check": waits `delay`, runs one check, posts a found
// update, logs the outcome. Never retries.
void run_update_check(const ReleaseCheckConfig& config, std::chrono::milliseconds delay,
                      const PostUpdateAvailable& post);

// Runs run_update_check on its own thread. False when the thread could not be started.
bool start_update_check(ReleaseCheckConfig config, PostUpdateAvailable post,
                        std::chrono::milliseconds delay = kUpdateCheckDelay);

// Start-up's call. Starts the check only when the build has a release channel and, on Linux,
// the browser runs from an AppImage (`appimage` is the APPIMAGE environment variable), since
// only an AppImage can be replaced by its update. Otherwise logs once, at INFO, why there is
// no check. Returns whether the check thread runs.
bool start_release_check(const std::optional<UpdateChannel>& channel, const std::optional<std::string>& appimage,
                         PostUpdateAvailable post, std::chrono::milliseconds delay = kUpdateCheckDelay);

// The download settings for a channel on this platform, with its package verifier.
DownloadConfig download_config(const UpdateChannel& channel);

}  // namespace velko::update
