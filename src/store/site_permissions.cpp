/*
 * Keeps allow-or-deny answers per origin and feature in a nested map, mirrored in a JSON file. The
 * constructor fills the map from the file; from then on lookups use memory alone, and a change to
 * the map rewrites the whole file under the same mutex. Loading and setting both demand that an
 * origin equals its own canonical form, so what is set now passes the check at the next start.
 */
#include "store/site_permissions.h"

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_store");

// Read in both directions, so features and keys must each be unique. The strings are also the
// names in the saved file: after renaming one, entries kept under the old name are skipped on
// load. A new feature needs a row here, or it would be written under the fallback key.
constexpr std::pair<PermissionFeature, std::string_view> kKeys[] = {
    {PermissionFeature::Notifications, "notifications"},
    {PermissionFeature::Geolocation, "geolocation"},
    {PermissionFeature::Microphone, "microphone"},
    {PermissionFeature::Camera, "camera"},
    {PermissionFeature::CameraAndMicrophone, "camera-microphone"},
    {PermissionFeature::Screen, "screen"},
    {PermissionFeature::ScreenWithAudio, "screen-audio"},
    {PermissionFeature::PointerLock, "pointer-lock"},
};

}  // namespace

std::string_view permission_feature_key(PermissionFeature feature) {
  for (const auto& [f, key] : kKeys) {
    if (f == feature) return key;
  }
  return "notifications";
}

std::optional<PermissionFeature> permission_feature_from_key(std::string_view key) {
  for (const auto& [f, k] : kKeys) {
    if (k == key) return f;
  }
  return std::nullopt;
}

std::string permission_origin(std::string_view url) {
  auto parsed = url::parse(trim_unicode(url));
  if (!parsed) return {};
  const std::string_view scheme = parsed->scheme();
  if ((scheme != "http" && scheme != "https") || parsed->hostname().empty()) return {};
  std::string out = std::string(scheme) + "://" + ascii_lower(parsed->hostname());
  // The parser drops a port that is the scheme's default.
  if (!parsed->port().empty()) out += ":" + std::string(parsed->port());
  return out;
}

SitePermissions::SitePermissions(std::filesystem::path file) : file_(std::move(file)) {
  auto text = fs::read_file(file_);
  if (!text) return;  // no file yet: nothing kept
  auto doc = json::parse(*text);
  // Null stands for both a failed parse and a document without "sites", so one test below handles
  // them together with a "sites" of the wrong type.
  const json::Value* sites = doc ? doc->find("sites") : nullptr;
  if (!sites || !sites->is_object()) {
    kLog.warn("site_permissions.json nem olvasható — nincs megjegyzett engedély", {{"path", file_.string()}});
    return;
  }
  for (const auto& [origin, features] : sites->members) {
    // Only what this browser itself would have written is taken.
    if (origin.empty() || permission_origin(origin) != origin || !features.is_object()) continue;
    // Entries are judged one by one: an unknown key or a value other than "allow" and "deny" drops
    // that entry, while its neighbours are still taken. The site enters the map with its first
    // good entry, so a site with none leaves no empty inner map.
    for (const auto& [key, value] : features.members) {
      auto feature = permission_feature_from_key(key);
      if (!feature || !value.is_string() || (value.text != "allow" && value.text != "deny")) continue;
      sites_[origin][*feature] = value.text == "allow";
    }
  }
}

std::optional<bool> SitePermissions::answer(std::string_view origin, PermissionFeature feature) const {
  std::lock_guard lock(mutex_);
  auto site = sites_.find(origin);
  if (site == sites_.end()) return std::nullopt;
  auto it = site->second.find(feature);
  if (it == site->second.end()) return std::nullopt;
  return it->second;
}

Status SitePermissions::set(std::string_view origin, PermissionFeature feature, bool allow) {
  if (origin.empty() || permission_origin(origin) != origin)
    return Error("Érvénytelen webhely: " + std::string(origin));
  std::lock_guard lock(mutex_);
  sites_[std::string(origin)][feature] = allow;
  // The map has already changed, so when the write fails the caller gets the error but the new
  // answer still holds in memory.
  return write_locked();
}

Result<bool> SitePermissions::remove(std::string_view origin, PermissionFeature feature) {
  std::lock_guard lock(mutex_);
  auto site = sites_.find(origin);
  // When nothing was kept under this pair, the file is not rewritten.
  if (site == sites_.end() || site->second.erase(feature) == 0) return false;
  // Dropping a site with its last answer keeps empty objects out of the file.
  if (site->second.empty()) sites_.erase(site);
  if (auto st = write_locked(); !st) return std::move(st).error();
  return true;
}

std::vector<KeptPermission> SitePermissions::list() const {
  std::lock_guard lock(mutex_);
  std::vector<KeptPermission> out;
  for (const auto& [origin, features] : sites_) {
    for (const auto& [feature, allow] : features) out.push_back({origin, feature, allow});
  }
  return out;
}

// The caller must hold mutex_, which is not recursive, so this method cannot take it itself.
// Holding it through the write also keeps two changes from reaching the file out of order.
Status SitePermissions::write_locked() const {
  json::Value sites = json::Value::object();
  for (const auto& [origin, features] : sites_) {
    json::Value entry = json::Value::object();
    for (const auto& [feature, allow] : features) {
      entry.members.emplace_back(std::string(permission_feature_key(feature)),
                                 json::Value::of_string(allow ? "allow" : "deny"));
    }
    sites.members.emplace_back(origin, std::move(entry));
  }
  json::Value doc = json::Value::object();
  doc.members.emplace_back("version", json::Value::of_u64(1));
  doc.members.emplace_back("sites", std::move(sites));
  if (auto st = fs::create_directories(file_.parent_path()); !st) return st;
  return fs::write_file_atomic(file_, json::to_compact(doc) + "\n", "site_permissions.json írása sikertelen");
}

}  // namespace velko
