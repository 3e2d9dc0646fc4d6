#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/filter_lists.h"
#include "shell/shared_state.h"
#include "shell/shield.h"
#include "store/favicon_store.h"
#include "store/history_store.h"
#include "store/site_permissions.h"

namespace velko {

class CertificateStops;

// Favicon is the browser's own icon ("favicon.png"); SiteFavicon the kept icon of a site
// ("favicon/<host>").
// CertificateError is the warning page of a refused certificate ("certificate-error/?id=N").
enum class InternalRoute { NewTab, Settings, History, Favicon, SiteFavicon, CertificateError, NotFound };

// The host and path of a request as the router reads them: a "velko://H/p" address is
// first read in its alias form "http://velko.H/p". Nullopt when the text has no host.
struct InternalAddress {
  std::string scheme;  // lower case
  std::string host;    // lower case, without user info and port
  std::string path;
};
std::optional<InternalAddress> read_internal_address(std::string_view url);

// Whether `host` (lower case) is one of the alias hosts internal pages are served from.
bool is_internal_alias_host(std::string_view host);
// Whether a document at `url` is one of the browser's own pages, which are always
// committed under the velko scheme ("velko://settings/", "velko://localhost/history/").
bool is_internal_document(std::string_view url);
// Whether `url` names an internal page: the velko scheme with one of its four hosts, or
// one of the four alias hosts ("http://velko.settings/"); nothing else.
bool is_internal_url(std::string_view url);

// Hosts first (velko.settings, velko.history, velko.newtab), then the first non-empty
// path segment, compared exactly; an empty path is the new tab on velko.localhost only.
InternalRoute route_internal(std::string_view host_lower, std::string_view path);
InternalRoute route_internal_url(std::string_view url);
// The host of a "favicon/<host>" path: exactly two segments, the second a host that can
// name a kept icon (lower case, no escapes); nullopt for anything else.
std::optional<std::string> site_favicon_host(std::string_view path);

struct InternalRequest {
  std::string url;
  // The document that started the request; nullopt when the browser itself did (an
  // address the shell loads). Only the browser and internal documents get answers.
  std::optional<std::string> initiator;
};

struct InternalResponse {
  int status = 404;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // content type included
  std::string body;
};

// What the pages are assembled from; every list is read at request time.
struct InternalPageSources {
  std::string_view newtab_template;
  std::string_view settings_template;
  std::string_view history_template;
  std::string_view favicon_png;
  std::string_view favicon_data_uri;
  std::string_view logo_data_uri;
  // The folder downloads go to while the setting is empty; the settings page shows it.
  std::string_view default_downloads_directory;
  const SettingsSnapshotCell* settings = nullptr;
  HistoryStore* store = nullptr;     // null when the store is not open
  FaviconStore* favicons = nullptr;  // null when the store is not open
  // The sites where protection is off, which the settings page lists; null: none.
  const ShieldExemptions* shield_exemptions = nullptr;
  // The filter lists the settings page shows; null: none.
  const FilterLists* filter_lists = nullptr;
  // The certificate warning page and the stops it shows; null: no such page loads.
  std::string_view certificate_error_template;
  const CertificateStops* certificate_stops = nullptr;
  // The kept site permission answers, which the settings page lists; null: none.
  const SitePermissions* site_permissions = nullptr;
};

inline constexpr std::string_view kInternalNotFoundBody = "VELKO: ismeretlen belso URL";

InternalResponse serve_internal_request(const InternalRequest& request, const InternalPageSources& sources);

// What the chrome and HUD pages may load from the internal scheme: the icons, nothing
// else. Their profile holds no web page, so the initiator is not asked.
InternalResponse serve_ui_request(const InternalRequest& request, const InternalPageSources& sources);

// A site's kept icon as "image/png", else its letter tile as "image/svg+xml"; not found
// for a host that cannot name an icon.
InternalResponse serve_site_favicon(std::string_view path, FaviconStore* favicons);

// The data islands, as the pages read them.
std::string newtab_data_json(const std::vector<HomeShortcut>& shortcuts, std::string_view search_template,
                             std::string_view logo_data_uri);
std::string history_data_json(const std::vector<HistoryEntry>& entries);
// The settings page's list of sites where protection is off: a JSON array of names.
std::string shield_sites_json(const std::vector<std::string>& sites);
// The settings page's list of kept site permissions: a JSON array of
// {"origin","site","feature","label","allow"} in the store's order.
std::string site_permissions_json(const std::vector<KeptPermission>& kept);

}  // namespace velko
