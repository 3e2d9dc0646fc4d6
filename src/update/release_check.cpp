/*
 * Asks a release feed whether a newer version exists and turns the answer into an UpdateInfo, an
 * empty optional or an error. The body is read up to a limit, parsed as JSON and reduced to the
 * few members needed, after which the versions are compared. Only a strictly newer release goes on
 * to the choice of a download or a release page. An empty optional means that the check worked and
 * found nothing newer; a failure to fetch, parse or match is an error instead.
 */
#include "update/release_check.h"

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "update/semver.h"

namespace velko::update {

namespace {

constexpr log::Logger kLog("velko_update");

// A release document is a few kilobytes; this only stops a broken or hostile feed from
// filling memory.
constexpr size_t kMaxFeedBytes = 8 * 1024 * 1024;

std::string where(const json::Value& v) {
  return " at line " + std::to_string(v.line) + " column " + std::to_string(v.column);
}

const char* kind_name(json::Kind k) {
  switch (k) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "boolean";
    case json::Kind::Number: return "number";
    case json::Kind::String: return "string";
    case json::Kind::Array: return "array";
    case json::Kind::Object: return "object";
  }
  // Reached only for a value outside the enumerators.
  return "value";
}

Error wrong_type(const json::Value& v, std::string_view member, std::string_view expected) {
  return Error("invalid type: " + std::string(kind_name(v.kind)) + ", expected " + std::string(expected) + " for `" +
               std::string(member) + "`" + where(v));
}

// The members of `obj` named in `known`, each at most once.
Result<std::vector<const json::Value*>> pick(const json::Value& obj, std::initializer_list<std::string_view> known) {
  // Slot i belongs to the i-th known name and stays null when that member is absent. The pointers
  // refer into `obj`, which must outlive them.
  std::vector<const json::Value*> found(known.size(), nullptr);
  for (const auto& [name, value] : obj.members) {
    size_t i = 0;
    for (auto k : known) {
      if (name == k) {
        // Only known names are checked for repeats; other members are ignored.
        if (found[i]) return Error("duplicate field `" + name + "`" + where(value));
        found[i] = &value;
      }
      ++i;
    }
  }
  return found;
}

Result<GhAsset> parse_asset(const json::Value& v) {
  if (!v.is_object()) return wrong_type(v, "assets", "an object");
  auto m = pick(v, {"name", "browser_download_url"});
  if (!m) return std::move(m).error();
  // Same order as the list given to pick, since the index links a value to its name.
  const char* names[] = {"name", "browser_download_url"};
  for (int i = 0; i < 2; ++i) {
    if (!(*m)[i]) return Error(std::string("missing field `") + names[i] + "`" + where(v));
    if (!(*m)[i]->is_string()) return wrong_type(*(*m)[i], names[i], "a string");
  }
  return GhAsset{(*m)[0]->text, (*m)[1]->text};
}

}  // namespace

UpdatePackage windows_package() { return {"VELKO-Browser-Setup.msi", "MSI"}; }
UpdatePackage linux_package() { return {"VELKO-Browser-x86_64.AppImage", "telepítő"}; }
UpdatePackage user_archive_package() { return {"velko-{version}-linux-x86_64.tar.xz", "csomag"}; }
UpdatePackage this_platform_package() {
#ifdef _WIN32
  return windows_package();
#else
  return linux_package();
#endif
}

std::string asset_name_for(const UpdatePackage& package, std::string_view version) {
  constexpr std::string_view kPlaceholder = "{version}";
  std::string name = package.asset_name;
  // Version "1.4.0" turns the archive's name into "velko-1.4.0-linux-x86_64.tar.xz". A name
  // without the placeholder is returned unchanged.
  if (auto at = name.find(kPlaceholder); at != std::string::npos) name.replace(at, kPlaceholder.size(), version);
  return name;
}

Result<GhRelease> parse_release(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::move(doc).error();
  // The picked pointers lead into `doc`, so texts are copied into the release before it goes away.
  const json::Value& root = *doc;
  if (!root.is_object()) return wrong_type(root, "release", "an object");
  auto m = pick(root, {"tag_name", "html_url", "assets"});
  if (!m) return std::move(m).error();
  const json::Value* tag = (*m)[0];
  const json::Value* html = (*m)[1];
  const json::Value* assets = (*m)[2];

  GhRelease release;
  if (!tag) return Error("missing field `tag_name`" + where(root));
  if (!tag->is_string()) return wrong_type(*tag, "tag_name", "a string");
  release.tag_name = tag->text;
  // The page is optional: absent and null both leave html_url unset.
  if (html && !html->is_null()) {
    if (!html->is_string()) return wrong_type(*html, "html_url", "a string or null");
    release.html_url = html->text;
  }
  // Missing assets mean an empty list, but a null is a type error.
  if (assets) {
    if (!assets->is_array()) return wrong_type(*assets, "assets", "an array");
    for (const auto& item : assets->items) {
      auto asset = parse_asset(item);
      // One malformed asset rejects the whole release, even if another one would have matched.
      if (!asset) return std::move(asset).error();
      release.assets.push_back(std::move(*asset));
    }
  }
  return release;
}

Result<std::optional<UpdateInfo>> check_for_update(const ReleaseCheckConfig& config) {
  const HttpHeaders headers = {{"User-Agent", std::string(kUpdaterUserAgent)},
                               {"Accept", "application/vnd.github+json"}};
  auto response = HttpResponse::get(config.endpoint, headers, config.http);
  if (!response) return Error("GitHub API hívás sikertelen: " + response.error().display());
  auto body = (*response)->read_all(kMaxFeedBytes);
  if (!body) return Error("GitHub API hívás sikertelen: " + body.error().display());

  auto release = parse_release(*body);
  if (!release) return Error("GitHub release JSON parse hiba", std::move(release).error());

  // The running version is parsed only after the feed, so a bad one is reported only when the feed
  // was readable.
  auto current = parse_version(config.current_version);
  if (!current) return Error("aktuális verzió parse hiba: " + current.error().display());

  // Every leading v goes, so "v1.4.0" and "vV1.4.0" both leave "1.4.0".
  std::string_view tag = trim_unicode(release->tag_name);
  while (!tag.empty() && (tag.front() == 'v' || tag.front() == 'V')) tag.remove_prefix(1);
  auto remote = parse_version(tag);
  if (!remote) return Error("remote tag parse hiba: " + remote.error().display());

  const std::string current_text = to_string(*current);
  const std::string remote_text = to_string(*remote);
  // An equal or older release is no update, so a feed that steps back never causes a downgrade.
  if (compare(*remote, *current) <= 0) {
    kLog.info("Nincs új verzió.", {{"current", current_text}, {"remote", remote_text}});
    return std::optional<UpdateInfo>();
  }

  const std::string page = release->html_url.value_or("");
  // Uses the parsed version's text, not the raw tag, so a "v" prefix does not end up in the file
  // name.
  const std::string wanted = asset_name_for(config.package, remote_text);
  for (const auto& asset : release->assets) {
    // When no package is required, no asset matches and the loop falls through to the release
    // page.
    if (config.package_required && iequals_ascii(asset.name, wanted)) {
      kLog.info("Új VELKO verzió érhető el.",
                {{"current", current_text}, {"remote", remote_text}, {"msi", asset.browser_download_url}});
      return std::optional<UpdateInfo>(
          UpdateInfo{config.current_version, remote_text, asset.browser_download_url, page});
    }
  }
  if (!config.package_required) {
    // Without a download the page is all the user can be offered, so an empty one is an error.
    if (page.empty()) return Error("A legújabb release (" + release->tag_name + ") nem ad kiadási oldalt.");
    kLog.info("Új VELKO verzió érhető el.", {{"current", current_text}, {"remote", remote_text}, {"page", page}});
    return std::optional<UpdateInfo>(UpdateInfo{config.current_version, remote_text, "", page});
  }
  // Reached only when a package is required and no asset bears its name.
  return Error("A legújabb release (" + release->tag_name + ") nem tartalmazza a(z) `" + wanted + "` " +
               config.package.kind + " fájlt.");
}

}  // namespace velko::update
