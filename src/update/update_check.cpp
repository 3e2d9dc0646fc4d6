/*
 * Turns a release channel and the kind of installation into the settings for the release check and
 * for the download. The channel may first be altered by environment variables, read through a
 * caller-supplied function. The check makes one attempt on a detached thread that owns its
 * configuration and callback, and it reports through that callback and the log. The download
 * settings carry, outside Windows, a package verifier and, for a per-user archive, a step that
 * unpacks the package into the staged folder.
 */
#include "update/update_check.h"

#include <system_error>
#include <thread>

#include "base/log.h"
#include "update/thread_name.h"
#include "update/unpack.h"

namespace velko::update {

namespace {

constexpr log::Logger kLog("velko_update");

}  // namespace

void run_update_check(const ReleaseCheckConfig& config, std::chrono::milliseconds delay,
                      const PostUpdateAvailable& post) {
  std::this_thread::sleep_for(delay);
  auto result = check_for_update(config);
  // Two layers are tested in turn: a failed result means the check itself went wrong, while a
  // successful one may still hold no update.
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
    // The thread is detached and outlives this call, so the closure owns the configuration and the
    // callback; capturing the parameters by reference would leave them dangling.
    std::thread([config = std::move(config), post = std::move(post), delay] {
      name_current_thread("velko-update-check");
      run_update_check(config, delay, post);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // The std::thread constructor throws when the system cannot start a thread; the caller sees
    // that as false.
    return false;
  }
}

std::optional<UpdateChannel> channel_with_environment(std::optional<UpdateChannel> built, const GetEnvironment& get) {
  auto value = [&get](const char* name) -> std::optional<std::string> {
    // A variable set to an empty text counts as unset, so it cannot blank out a value of the
    // build.
    auto v = get(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
  };
  const auto feed = value("VELKO_UPDATE_FEED_URL");
  const auto key_text = value("VELKO_UPDATE_PUBLIC_KEY");
  const auto ca_file = value("VELKO_UPDATE_CA_FILE");
  if (!feed && !key_text && !ca_file) return built;
  std::optional<PublicKey> key;
  if (key_text) {
    key = parse_public_key_hex(*key_text);
    if (!key) {
      kLog.warn("VELKO_UPDATE_PUBLIC_KEY nem 64 hexadecimális számjegy — a build csatornája marad");
      // A bad key discards the other variables too, so a feed from the environment is not combined
      // with the build's key by accident.
      return built;
    }
  } else if (built) {
    key = built->public_key;
  }
  // Feed and key fall back to the build one by one: with just the feed set, the built key stays.
  // With just the CA file set and no built channel, both are missing and nullopt is returned
  // below.
  const std::optional<std::string> url = feed ? feed : (built ? std::optional(built->feed_url) : std::nullopt);
  if (!url || !key) return built;
  UpdateChannel channel{*url, *key, built ? built->ca_file : std::nullopt};
  if (ca_file) channel.ca_file = std::filesystem::path(*ca_file);
  kLog.info("Kiadási csatorna a környezetből (teszt build)", {{"feed", channel.feed_url}});
  return channel;
}

ReleaseCheckConfig release_check_config(const UpdateChannel& channel, const Installation& installation) {
  ReleaseCheckConfig config;
  config.endpoint = channel.feed_url;
  config.http.ca_file = channel.ca_file;
#ifndef _WIN32
  switch (installation.kind) {
    case InstallKind::AppImage: config.package = linux_package(); break;
    case InstallKind::UserArchive: config.package = user_archive_package(); break;
    case InstallKind::System: config.package_required = false; break;
  }
#else
  (void)installation;
#endif
  return config;
}

bool start_release_check(const std::optional<UpdateChannel>& channel, const Installation& installation,
                         PostUpdateAvailable post, std::chrono::milliseconds delay) {
  if (!channel) {
    kLog.info("Frissítés-ellenőrzés kikapcsolva: ez a build nem tartalmaz kiadási csatornát.");
    return false;
  }
  return start_update_check(release_check_config(*channel, installation), std::move(post), delay);
}

DownloadConfig download_config(const UpdateChannel& channel, const Installation& installation) {
  DownloadConfig config;
  config.http.ca_file = channel.ca_file;
#ifndef _WIN32
  // The CA file is set above, before config.http is passed on, so the verifier is constructed with
  // the channel's trust anchors.
  config.verifier = std::make_shared<Ed25519PackageVerifier>(channel.public_key, config.http);
  if (installation.kind == InstallKind::AppImage) config.package = linux_package();
  if (installation.kind == InstallKind::UserArchive) {
    config.package = user_archive_package();
    // Worked out now and captured by value, because the stage step runs after this function has
    // returned.
    const std::filesystem::path staged = staged_folder(installation.location);
    config.stage = [staged](const PackageOffer& offer,
                            const std::filesystem::path& package) -> Result<std::filesystem::path> {
      // The offer's version was checked as SemVer before the download, and the signature
      // covers it: it names the archive's folder.
      if (auto st = unpack_update_archive(package, staged, archive_top_folder(offer.version), offer.version); !st) {
        return std::move(st).error();
      }
      kLog.info("Frissítés kibontva", {{"path", staged.string()}, {"version", offer.version}});
      return staged;
    };
  }
#else
  // The Windows package is checked by its Authenticode signature in the Windows platform code,
  // which sets the verifier; until then every download fails rather than run unchecked code.
  (void)channel;
  (void)installation;
#endif
  return config;
}

}  // namespace velko::update
