#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/http_client.h"

// The release check: asks the release feed for the newest release and tells whether it is
// newer than this build and carries this platform's package.
namespace velko::update {

inline constexpr std::string_view kCurrentVersion = "0.1.3";
inline constexpr std::string_view kUpdaterUserAgent = "VELKO-Updater/0.1.3";

// The package a release must carry for this platform, and the word the user-facing texts use
// for it.
struct UpdatePackage {
  // "VELKO-Browser-Setup.msi", "VELKO-Browser-x86_64.AppImage"; "{version}" stands for the
  // release's version in canonical form ("velko-{version}-linux-x86_64.tar.xz").
  std::string asset_name;
  std::string kind;  // "MSI", "telepítő", "csomag"
};
UpdatePackage windows_package();
UpdatePackage linux_package();
// The per-user archive scripts/package makes, which is also the update of a per-user install.
UpdatePackage user_archive_package();
UpdatePackage this_platform_package();

// The asset name a release of `version` (canonical form) must carry.
std::string asset_name_for(const UpdatePackage& package, std::string_view version);

struct UpdateInfo {
  std::string current;
  std::string latest;    // the remote version in canonical form
  std::string msi_url;   // the package's download address, as the feed gave it
  std::string page_url;  // the release's page ("html_url"), empty when the feed gave none
};

// The release document, only the members the check reads.
struct GhAsset {
  std::string name;
  std::string browser_download_url;
};
struct GhRelease {
  std::string tag_name;
  std::optional<std::string> html_url;
  std::vector<GhAsset> assets;
};

// "tag_name" a string (required), "html_url" a string or null, "assets" an array of objects
// with string "name" and "browser_download_url" (absent: empty). Other members are ignored;
// a repeated known member is an error. Errors name the member and its line and column.
Result<GhRelease> parse_release(std::string_view body);

struct ReleaseCheckConfig {
  std::string endpoint;  // the feed's latest-release address
  HttpSettings http{.timeout = std::chrono::seconds(8),
                    .connect_timeout = std::chrono::seconds(30),
                    .max_redirects = 5,
                    .ca_file = std::nullopt};
  UpdatePackage package = this_platform_package();
  std::string current_version{kCurrentVersion};
  // False for a system install, which is updated by its package manager: then a newer release
  // is reported with its page alone (no package address), and one without a page is an error.
  bool package_required = true;
};

// One check. nullopt when there is no newer release; an error (Hungarian text, logged by the
// caller) when the feed cannot be read or understood or the newer release lacks the package.
Result<std::optional<UpdateInfo>> check_for_update(const ReleaseCheckConfig& config);

}  // namespace velko::update
