#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/download.h"
#include "update/installation.h"
#include "update/release_check.h"
#include "update/signature.h"

// Where the release check and the download get started, and what a build's release channel is.
namespace velko::update {

// The release channel compiled into the build (the CMake cache variables VELKO_UPDATE_FEED_URL
// and VELKO_UPDATE_PUBLIC_KEY). A build without it offers no updates.
struct UpdateChannel {
  std::string feed_url;
  PublicKey public_key{};
  // Trust anchors for the feed and the package; nullopt: the system's.
  std::optional<std::filesystem::path> ca_file;
};
std::optional<UpdateChannel> build_update_channel();

// A test build's channel: VELKO_UPDATE_FEED_URL, VELKO_UPDATE_PUBLIC_KEY (64 hex digits) and
// VELKO_UPDATE_CA_FILE, each when set and not empty, replace what the build has; the feed and
// the key are needed together unless the build gives the other. `get` reads one variable. A
// key that does not parse leaves the build's channel as it is. A release build never calls this.
using GetEnvironment = std::function<std::optional<std::string>(const char*)>;
std::optional<UpdateChannel> channel_with_environment(std::optional<UpdateChannel> built, const GetEnvironment& get);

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

// Start-up's call. Starts the check only when the build has a release channel; otherwise logs
// once, at INFO, why there is no check. What the check asks of a release depends on how the
// browser is installed (release_check_config). Returns whether the check thread runs.
bool start_release_check(const std::optional<UpdateChannel>& channel, const Installation& installation,
                         PostUpdateAvailable post, std::chrono::milliseconds delay = kUpdateCheckDelay);

// The release check for a channel and an installation: an AppImage or a per-user install needs
// its package in the release; a system install only needs the release page, since the package
// manager installs the update.
ReleaseCheckConfig release_check_config(const UpdateChannel& channel, const Installation& installation);

// The download settings for a channel on this platform, with its package verifier and, for a
// per-user install, the step that unpacks the verified archive beside the installed folder.
DownloadConfig download_config(const UpdateChannel& channel, const Installation& installation);

}  // namespace velko::update
