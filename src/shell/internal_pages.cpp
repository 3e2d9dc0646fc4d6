/*
 * Answers requests for the browser's own pages and icons. An address is brought to one http form
 * and split into host and path, which pick a route; a page route then collects its data from the
 * sources it is given, writes it as JSON, escapes it and fills it into that page's template.
 * serve_internal_request covers every route and checks who asks, while serve_ui_request answers
 * for icons alone. Nothing is remembered between requests, so each page shows the data as it was
 * when asked for.
 */
#include "shell/internal_pages.h"

#include <initializer_list>

#include "base/json.h"
#include "base/text.h"
#include "settings/settings.h"
#include "shell/certificate_errors.h"
#include "shell/favicons.h"
#include "shell/filter_list_page.h"
#include "shell/permission_prompts.h"
#include "ui/pages.h"
#include "url/address.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Fills every placeholder in one pass over the template, so text that came from the
// user (a history title holding a placeholder name) is never replaced in turn.
std::string fill_template(std::string_view tmpl,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> fills) {
  // Values are copied in as they are, so a caller must escape them for the place where the
  // placeholder stands.
  std::string out;
  out.reserve(tmpl.size());
  size_t i = 0;
  while (i < tmpl.size()) {
    bool replaced = false;
    // Only an underscore can start a match, so a placeholder that begins with another character
    // would never be filled.
    if (tmpl[i] == '_') {
      for (const auto& [placeholder, value] : fills) {
        // An empty placeholder would match everywhere without moving `i` on, and the loop would
        // not end. The first match in list order wins, so no placeholder may be the beginning of a
        // later one.
        if (!placeholder.empty() && tmpl.substr(i, placeholder.size()) == placeholder) {
          out += value;
          i += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += tmpl[i++];
  }
  return out;
}

// The type is kept both as a field and as a header, and the two must agree. "no-store" keeps pages
// with the user's data out of caches, so a reload builds them afresh.
InternalResponse respond(int status, std::string_view content_type, std::string body) {
  InternalResponse r;
  r.status = status;
  r.content_type = std::string(content_type);
  // Internal pages belong to the browser: no header invites other origins to read them.
  r.headers = {{"content-type", r.content_type}, {"cache-control", "no-store"}};
  r.body = std::move(body);
  return r;
}

// One answer for an unreadable address, an unknown route and a refused initiator, so the asker
// cannot tell them apart.
InternalResponse not_found() { return respond(404, "text/plain; charset=utf-8", std::string(kInternalNotFoundBody)); }

// A snapshot that does not parse still yields usable settings, so a page can be drawn with the
// defaults.
Settings settings_from(std::string_view snapshot) {
  auto parsed = parse_settings(snapshot, "");
  if (parsed) return std::move(parsed).value();
  return new_settings("");
}

std::string quoted_json(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

}  // namespace

std::optional<InternalAddress> read_internal_address(std::string_view text) {
  std::string alias(trim_ascii(text));
  if (starts_with_ascii_ci(alias, "velko://")) alias = "http://velko." + alias.substr(8);
  auto parsed = url::parse(alias);
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return std::nullopt;
  // The host is lower-cased because route_internal compares it exactly.
  return InternalAddress{std::string(parsed->scheme()), ascii_lower(parsed->hostname()),
                         std::string(parsed->pathname())};
}

bool is_internal_alias_host(std::string_view host) { return url::is_alias_host(host); }

bool is_internal_url(std::string_view url) { return url::is_internal_address(url); }

bool is_internal_document(std::string_view url) {
  // Internal pages are committed under the velko scheme itself. A document under an alias
  // host ("http://velko.localhost") is not one of ours: those names resolve to this
  // machine, so any local server could answer for them.
  const std::string_view text = trim_ascii(url);
  // Tested on the original text, because after read_internal_address the velko form and the http
  // alias look the same.
  if (!starts_with_ascii_ci(text, "velko://")) return false;
  auto address = read_internal_address(text);
  return address && is_internal_alias_host(address->host);
}

// Three hosts name their page whatever the path is, so "velko.settings/history" is still the
// settings page. For other hosts the first non-empty path segment decides, compared with case, and
// what follows it is ignored.
InternalRoute route_internal(std::string_view host, std::string_view path) {
  if (host == "velko.settings") return InternalRoute::Settings;
  if (host == "velko.history") return InternalRoute::History;
  if (host == "velko.newtab") return InternalRoute::NewTab;

  std::string_view segment;
  size_t pos = 0;
  // `pos` may equal the size, where substr still gives an empty part. For "/" the first part is
  // empty, the second starts at 1, finds no slash and ends the loop; "//history/x" skips two empty
  // parts and stops at "history".
  while (pos <= path.size()) {
    const size_t slash = path.find('/', pos);
    const std::string_view part =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!part.empty()) {
      segment = part;
      break;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (segment.empty()) return host == "velko.localhost" ? InternalRoute::NewTab : InternalRoute::NotFound;
  if (segment == "newtab") return InternalRoute::NewTab;
  if (segment == "history") return InternalRoute::History;
  if (segment == "settings") return InternalRoute::Settings;
  if (segment == "favicon.png") return InternalRoute::Favicon;
  if (segment == "favicon") return InternalRoute::SiteFavicon;
  if (segment == "certificate-error" && host == "velko.localhost") return InternalRoute::CertificateError;
  return InternalRoute::NotFound;
}

// For "/favicon/example.com" gives "example.com". The prefix must stand at the very start, and all
// that follows it must pass is_favicon_host, so a path the router accepts can still be refused
// here.
std::optional<std::string> site_favicon_host(std::string_view path) {
  constexpr std::string_view kPrefix = "/favicon/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view host = path.substr(kPrefix.size());
  if (!is_favicon_host(host)) return std::nullopt;
  return std::string(host);
}

InternalResponse serve_site_favicon(std::string_view path, FaviconStore* favicons) {
  auto host = site_favicon_host(path);
  if (!host) return not_found();
  // The store may be null, the lookup may fail, or it may hold no icon; each case falls through to
  // the drawn letter tile, so a valid host gets an image with status 200 either way.
  if (favicons) {
    if (auto png = favicons->get(*host); png && *png) return respond(200, "image/png", std::move(**png));
  }
  return respond(200, "image/svg+xml", letter_tile_svg(*host));
}

InternalResponse serve_ui_request(const InternalRequest& request, const InternalPageSources& sources) {
  auto address = read_internal_address(request.url);
  if (!address) return not_found();
  switch (route_internal(address->host, address->path)) {
    case InternalRoute::Favicon: return respond(200, "image/png", std::string(sources.favicon_png));
    case InternalRoute::SiteFavicon: return serve_site_favicon(address->path, sources.favicons);
    // Every page route ends here too, so history and settings are not served through this
    // function.
    default: return not_found();
  }
}

InternalRoute route_internal_url(std::string_view url) {
  auto address = read_internal_address(url);
  if (!address) return InternalRoute::NotFound;
  return route_internal(address->host, address->path);
}

// Strings go through append_quoted and numbers are written bare; a shortcut without a keyword gets
// null, not an empty string. The result is plain JSON, and the caller still has to escape it for
// the page.
std::string newtab_data_json(const std::vector<HomeShortcut>& shortcuts, std::string_view search_template,
                             std::string_view logo_data_uri) {
  std::string out = "{\"shortcuts\":[";
  bool first = true;
  for (const auto& s : shortcuts) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(s.id) + ",\"url\":";
    json::append_quoted(out, s.url);
    out += ",\"title\":";
    json::append_quoted(out, s.title);
    out += ",\"keyword\":";
    if (s.keyword) {
      json::append_quoted(out, *s.keyword);
    } else {
      out += "null";
    }
    out += ",\"created_at\":" + std::to_string(s.created_at);
    out += ",\"last_opened_at\":" + std::to_string(s.last_opened_at) + "}";
  }
  out += "],\"search_template\":";
  json::append_quoted(out, search_template);
  out += ",\"logo_data_uri\":";
  json::append_quoted(out, logo_data_uri);
  out += '}';
  return out;
}

// Keeps the order of `entries`; an empty list gives {"entries":[]}.
std::string history_data_json(const std::vector<HistoryEntry>& entries) {
  std::string out = "{\"entries\":[";
  bool first = true;
  for (const auto& e : entries) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(e.id) + ",\"url\":";
    json::append_quoted(out, e.url);
    out += ",\"title\":";
    json::append_quoted(out, e.title);
    out += ",\"visited_at\":" + std::to_string(e.visited_at) + "}";
  }
  out += "]}";
  return out;
}

InternalResponse serve_internal_request(const InternalRequest& request, const InternalPageSources& sources) {
  // A web page may not read, frame or embed the browser's own pages: they carry the
  // user's history and settings. Only the browser itself and internal pages get answers.
  if (request.initiator && !request.initiator->empty() && !is_internal_document(*request.initiator)) {
    return not_found();
  }
  auto address = read_internal_address(request.url);
  if (!address) return not_found();
  const InternalRoute route = route_internal(address->host, address->path);

  // Read once, so the theme and the data on the settings page come from the same snapshot.
  const std::string settings_text = sources.settings ? sources.settings->get() : std::string{};
  const Settings settings = settings_from(settings_text);
  // Every page is drawn in the theme the user chose; "system" leaves it to the page's
  // colour-scheme queries.
  const std::string_view theme = ui::theme_attribute(settings.theme);
  std::string page;
  switch (route) {
    case InternalRoute::NotFound: return not_found();
    case InternalRoute::Favicon: return respond(200, "image/png", std::string(sources.favicon_png));
    case InternalRoute::SiteFavicon: return serve_site_favicon(address->path, sources.favicons);
    case InternalRoute::CertificateError: {
      // The address only carries an id; the details shown come from the kept stops. An id that is
      // missing or no longer known gives a 404 instead of a page with blanks.
      auto id = certificate_stop_id(request.url);
      auto stop = id && sources.certificate_stops ? sources.certificate_stops->get(*id) : std::nullopt;
      if (!stop || sources.certificate_error_template.empty()) return not_found();
      // Escaped as a whole after the JSON is complete, since fill_template puts it into the HTML
      // unchanged. The other pages follow the same order.
      const std::string island = ui::escape_data_island(certificate_stop_json(certificate_stop_page(*stop)));
      page =
          fill_template(sources.certificate_error_template, {{"__VELKO_CERT_JSON__", island},
                                                             {"__VELKO_FAVICON_DATA_URI__", sources.favicon_data_uri},
                                                             {"__VELKO_HTML_ATTR__", theme}});
      break;
    }
    case InternalRoute::NewTab: {
      std::vector<HomeShortcut> shortcuts;
      if (sources.store) {
        // A failed read leaves the list empty, so the new tab page still opens, without shortcuts.
        if (auto list = sources.store->list_home_shortcuts()) shortcuts = std::move(list).value();
      }
      const std::string island =
          ui::escape_data_island(newtab_data_json(shortcuts, settings.search_template, sources.logo_data_uri));
      page = fill_template(sources.newtab_template, {{"__VELKO_NEWTAB_JSON__", island},
                                                     {"__VELKO_FAVICON_DATA_URI__", sources.favicon_data_uri},
                                                     {"__VELKO_HTML_ATTR__", theme}});
      break;
    }
    case InternalRoute::Settings: {
      // The snapshot text itself goes to the page, not the parsed `settings`, so a snapshot that
      // fails to parse is not replaced by defaults here.
      const std::string island = ui::escape_data_island(settings_text);
      // The folder is a bare string, so it is quoted first to become a JSON value of its own.
      const std::string downloads = ui::escape_data_island(quoted_json(sources.default_downloads_directory));
      // Without a source the page gets "[]", the same as for an empty list.
      const std::string shield_sites = ui::escape_data_island(shield_sites_json(
          sources.shield_exemptions ? sources.shield_exemptions->sites() : std::vector<std::string>{}));
      const std::string filter_lists = ui::escape_data_island(filter_lists_json(sources.filter_lists));
      const std::string permissions = ui::escape_data_island(site_permissions_json(
          sources.site_permissions ? sources.site_permissions->list() : std::vector<KeptPermission>{}));
      page = fill_template(sources.settings_template, {{"__VELKO_SETTINGS_JSON__", island},
                                                       {"__VELKO_SHIELD_SITES_JSON__", shield_sites},
                                                       {"__VELKO_FILTER_LISTS_JSON__", filter_lists},
                                                       {"__VELKO_SITE_PERMISSIONS_JSON__", permissions},
                                                       {"__VELKO_FAVICON_DATA_URI__", sources.favicon_data_uri},
                                                       {"__VELKO_NEWTAB_URL_VAL__", kNewTabUrl},
                                                       {"__VELKO_HTML_ATTR__", theme},
                                                       {"__VELKO_DOWNLOADS_DEFAULT_JSON__", downloads}});
      break;
    }
    case InternalRoute::History: {
      std::vector<HistoryEntry> entries;
      if (sources.store) {
        // As with the shortcuts, a failed read shows an empty history, not an error.
        if (auto list = sources.store->list_history()) entries = std::move(list).value();
      }
      const std::string island = ui::escape_data_island(history_data_json(entries));
      page = fill_template(sources.history_template, {{"__VELKO_HISTORY_JSON__", island},
                                                      {"__VELKO_FAVICON_DATA_URI__", sources.favicon_data_uri},
                                                      {"__VELKO_HTML_ATTR__", theme}});
      break;
    }
  }
  // Reached only by the routes that built a page; icons and refusals have returned above.
  return respond(200, kHtml, std::move(page));
}

// Two sites give ["a.example","b.example"]: the comma goes before each item but the first, so none
// trails at the end.
std::string shield_sites_json(const std::vector<std::string>& sites) {
  std::string out = "[";
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i) out += ',';
    json::append_quoted(out, sites[i]);
  }
  out += ']';
  return out;
}

// The site and label are worked out here from the origin and feature, so the page needs no rules
// of its own for them.
std::string site_permissions_json(const std::vector<KeptPermission>& kept) {
  std::string out = "[";
  for (size_t i = 0; i < kept.size(); ++i) {
    const KeptPermission& k = kept[i];
    if (i) out += ',';
    out += "{\"origin\":";
    json::append_quoted(out, k.origin);
    out += ",\"site\":";
    json::append_quoted(out, permission_site(k.origin));
    out += ",\"feature\":";
    json::append_quoted(out, permission_feature_key(k.feature));
    out += ",\"label\":";
    json::append_quoted(out, permission_feature_label(k.feature));
    // Both branches also close the object, so a field added after "allow" must move the brace.
    out += k.allow ? ",\"allow\":true}" : ",\"allow\":false}";
  }
  out += ']';
  return out;
}

}  // namespace velko
