#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velko {

// What a site may ask to use, as the engine names its requests.
enum class PermissionFeature : uint8_t {
  Notifications,
  Geolocation,
  Microphone,
  Camera,
  CameraAndMicrophone,
  Screen,
  ScreenWithAudio,
  PointerLock,
};
inline constexpr PermissionFeature kPermissionFeatures[] = {
    PermissionFeature::Notifications,   PermissionFeature::Geolocation,         PermissionFeature::Microphone,
    PermissionFeature::Camera,          PermissionFeature::CameraAndMicrophone, PermissionFeature::Screen,
    PermissionFeature::ScreenWithAudio, PermissionFeature::PointerLock,
};

// The name a feature is kept and sent under: "notifications", "geolocation",
// "microphone", "camera", "camera-microphone", "screen", "screen-audio", "pointer-lock".
std::string_view permission_feature_key(PermissionFeature feature);
std::optional<PermissionFeature> permission_feature_from_key(std::string_view key);

// The site a permission is kept for: the origin of an http or https address as
// "scheme://host" with ":port" when it is not the scheme's default, host lower-case.
// Empty for every other address: such pages are never asked, they are refused.
std::string permission_origin(std::string_view url);

// One kept answer.
struct KeptPermission {
  std::string origin;
  PermissionFeature feature = PermissionFeature::Notifications;
  bool allow = false;
  bool operator==(const KeptPermission&) const = default;
};

// The answers the person asked to keep, per site, in the profile ("site_permissions.json"
// in the data folder, written whole and atomically on every change):
// {"version":1,"sites":{"https://example.com":{"notifications":"allow","camera":"deny"}}}.
// A file that is missing or does not read starts the list empty; entries this browser
// would not have written are skipped. Safe to use from any thread.
class SitePermissions {
 public:
  explicit SitePermissions(std::filesystem::path file);

  // The kept answer (true: allow), or none.
  std::optional<bool> answer(std::string_view origin, PermissionFeature feature) const;
  // Keeps an answer; an empty or malformed origin is refused.
  Status set(std::string_view origin, PermissionFeature feature, bool allow);
  // Forgets one answer; true when it was kept.
  Result<bool> remove(std::string_view origin, PermissionFeature feature);
  // Every kept answer, by origin, then in the order of the features.
  std::vector<KeptPermission> list() const;

 private:
  Status write_locked() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<PermissionFeature, bool>, std::less<>> sites_;
};

}  // namespace velko
