#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "update/http_client.h"
#include "update/release_check.h"

// The package download: streamed to the cache folder, reported as progress, verified before
// anyone may run it.
namespace velko::update {

struct UpdateProgress {
  uint64_t received = 0;
  std::optional<uint64_t> total;  // the server's Content-Length, when it gave a readable one
  bool operator==(const UpdateProgress&) const = default;
};
struct UpdateReady {
  std::string msi_path;
};
struct UpdateError {
  std::string message;
};
using DownloadEvent = std::variant<UpdateProgress, UpdateReady, UpdateError>;
using PostDownloadEvent = std::function<void(DownloadEvent)>;

// The package a release offers: where to get it and the version the feed says it is (canonical
// SemVer, UpdateInfo::latest).
struct PackageOffer {
  std::string url;
  std::string version;
};

// Checks that a downloaded package comes from the publisher. Linux: a detached Ed25519
// signature of the package's version and SHA-512 next to the package (update/signature.h);
// Windows: the package's Authenticode signature (its implementation lives with the Windows
// platform code). A failure's context is the Hungarian text shown to the user; the package is
// deleted by the caller.
class PackageVerifier {
 public:
  virtual ~PackageVerifier() = default;
  virtual Status verify(const PackageOffer& offer, const std::filesystem::path& package) = 0;
};

struct DownloadConfig {
  // A package of 150 MB takes minutes on a slow line: there is no limit for the whole body,
  // only for a transfer that has stalled.
  HttpSettings http{.timeout = std::chrono::milliseconds(0),
                    .connect_timeout = std::chrono::seconds(30),
                    .stall_timeout = std::chrono::seconds(30),
                    .max_redirects = 5,
                    .ca_file = std::nullopt};
  UpdatePackage package = this_platform_package();
  // The running version: an offer must be newer.
  std::string current_version{kCurrentVersion};
  // Required: without a verifier every download fails.
  std::shared_ptr<PackageVerifier> verifier;
  // Optional, run on the download thread once the package is verified: prepares what the
  // hand-over installs (a per-user install unpacks its archive) and answers the path
  // UpdateReady reports. Its error's context is the step's text; the package is deleted either
  // way, since what it held is now prepared or refused.
  std::function<Result<std::filesystem::path>(const PackageOffer&, const std::filesystem::path&)> stage;
};

// cache folder + "updates" + the package's file name.
std::filesystem::path installer_path(const std::filesystem::path& cache_dir, const UpdatePackage& package);

// A Content-Length value: an optional "+" and decimal digits only, fitting in 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view text);

// Downloads the offered package to `path` and verifies it, posting UpdateProgress about every
// 256 KiB and once at the end, then UpdateReady (the package's path, or what the stage step
// answered), or one UpdateError ("Letöltés sikertelen: " +
// the failed step's text). An offer whose version is not SemVer or not newer than the running
// one is refused before anything is fetched. A failure while receiving or writing, and a
// package that fails verification, leave no file behind.
void download_installer(const DownloadConfig& config, const PackageOffer& offer, const std::filesystem::path& path,
                        const PostDownloadEvent& post);

// Runs download_installer on the thread "velko-update-download". False when the thread could
// not be started.
bool start_installer_download(DownloadConfig config, PackageOffer offer, std::filesystem::path path,
                              PostDownloadEvent post);

}  // namespace velko::update
