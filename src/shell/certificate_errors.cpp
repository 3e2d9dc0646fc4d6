/*
 * Turns an engine certificate refusal into a warning page and decides when the person may pass it.
 * CertificateStops::add records a refusal under an id, and certificate_stop_url puts that id in
 * the page's address. When the address commits in the same tab, committed marks the stop as shown,
 * and may_proceed answers from that mark alone. CertificateExceptions holds the errors already
 * passed, keyed by lower-case host and error code. Each class guards its containers with its own
 * mutex and returns copies, so no caller holds a reference into them.
 */
#include "shell/certificate_errors.h"

#include <charconv>
#include <limits>

#include "base/json.h"
#include "base/text.h"
#include "shell/internal_pages.h"
#include "url/url.h"

namespace velko {
namespace {

// certificate_stop_url writes this path, and route_internal_url has to map it to CertificateError,
// or certificate_stop_id would reject our own addresses.
constexpr std::string_view kStopPath = "certificate-error";

struct NamedError {
  int code;
  std::string_view name;
};

// The engine's certificate errors (its network error list).
constexpr NamedError kErrorNames[] = {
    {-150, "ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN"},
    {-200, "ERR_CERT_COMMON_NAME_INVALID"},
    {-201, "ERR_CERT_DATE_INVALID"},
    {-202, "ERR_CERT_AUTHORITY_INVALID"},
    {-203, "ERR_CERT_CONTAINS_ERRORS"},
    {-204, "ERR_CERT_NO_REVOCATION_MECHANISM"},
    {-205, "ERR_CERT_UNABLE_TO_CHECK_REVOCATION"},
    {-206, "ERR_CERT_REVOKED"},
    {-207, "ERR_CERT_INVALID"},
    {-208, "ERR_CERT_WEAK_SIGNATURE_ALGORITHM"},
    {-210, "ERR_CERT_NON_UNIQUE_NAME"},
    {-211, "ERR_CERT_WEAK_KEY"},
    {-212, "ERR_CERT_NAME_CONSTRAINT_VIOLATION"},
    {-213, "ERR_CERT_VALIDITY_TOO_LONG"},
    {-214, "ERR_CERTIFICATE_TRANSPARENCY_REQUIRED"},
    {-215, "ERR_CERT_SYMANTEC_LEGACY"},
    {-217, "ERR_CERT_KNOWN_INTERCEPTION_BLOCKED"},
    {-218, "ERR_SSL_OBSOLETE_VERSION"},
};

}  // namespace

// Several codes share one kind when the person is told the same thing: -200 and -210 both give
// WrongHost. A code without a case, such as -207, becomes Other and gets the general text.
CertificateErrorKind certificate_error_kind(int net_error) {
  switch (net_error) {
    case -201: return CertificateErrorKind::Expired;
    case -200:
    case -210: return CertificateErrorKind::WrongHost;
    case -202:
    case -215:
    case -217: return CertificateErrorKind::Untrusted;
    case -206: return CertificateErrorKind::Revoked;
    default: return CertificateErrorKind::Other;
  }
}

std::string_view certificate_kind_name(CertificateErrorKind kind) {
  switch (kind) {
    case CertificateErrorKind::Expired: return "expired";
    case CertificateErrorKind::WrongHost: return "wrong_host";
    case CertificateErrorKind::Untrusted: return "untrusted";
    case CertificateErrorKind::Revoked: return "revoked";
    case CertificateErrorKind::Other: return "other";
  }
  // Reached only for a value outside the enumerators, where the function must still return a name.
  return "other";
}

// Searches the table from the top: -201 gives "NET::ERR_CERT_DATE_INVALID". An unlisted code keeps
// its minus sign, so -209 gives "NET::ERR_CERT_-209".
std::string certificate_error_name(int net_error) {
  for (const auto& e : kErrorNames) {
    if (e.code == net_error) return "NET::" + std::string(e.name);
  }
  return "NET::ERR_CERT_" + std::to_string(net_error);
}

std::string certificate_host(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed || !parsed->has_host()) return {};
  return ascii_lower(parsed->hostname());
}

void CertificateExceptions::allow(std::string_view host, int net_error) {
  std::lock_guard lock(mutex_);
  // The host is lower-cased here and in both lookups, so the three must stay alike. Allowing the
  // same pair again changes nothing.
  allowed_.emplace(ascii_lower(host), net_error);
}

bool CertificateExceptions::allowed(std::string_view host, int net_error) const {
  // certificate_host returns "" for an address it cannot parse or that has no host. Refusing it
  // here keeps all such addresses from sharing one exception.
  if (host.empty()) return false;
  std::lock_guard lock(mutex_);
  return allowed_.count({ascii_lower(host), net_error}) > 0;
}

bool CertificateExceptions::passes(std::string_view url, int net_error, bool overridable) const {
  // An exception on record is not enough: an error the engine calls final is refused before the
  // set is even looked at.
  return overridable && allowed(certificate_host(url), net_error);
}

bool CertificateExceptions::any_for(std::string_view host) const {
  if (host.empty()) return false;
  const std::string h = ascii_lower(host);
  std::lock_guard lock(mutex_);
  // Pairs sort by host, then by code, so starting at the smallest int finds the host's first entry
  // whatever its code. Without one, the search lands on a later host or the end, which the return
  // line rejects.
  auto it = allowed_.lower_bound({h, std::numeric_limits<int>::min()});
  return it != allowed_.end() && it->first == h;
}

std::string certificate_stop_url(uint64_t id) {
  return "velko://localhost/" + std::string(kStopPath) + "/?id=" + std::to_string(id);
}

std::optional<uint64_t> certificate_stop_id(std::string_view url) {
  if (!is_internal_document(url)) return std::nullopt;
  if (route_internal_url(url) != InternalRoute::CertificateError) return std::nullopt;
  auto parsed = url::parse(url);
  if (!parsed) return std::nullopt;
  std::string_view search = parsed->search();
  if (!search.starts_with("?id=")) return std::nullopt;
  search.remove_prefix(4);
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(search.data(), search.data() + search.size(), id);
  // ec catches a missing number and one too large for 64 bits, the end check catches trailing
  // text, and 0 is refused because ids start at 1. So "?id=7" gives 7, while "?id=", "?id=7x" and
  // "?id=0" give nothing.
  if (ec != std::errc() || end != search.data() + search.size() || id == 0) return std::nullopt;
  return id;
}

CertificateStop CertificateStops::add(TabId tab, std::string url, int net_error, bool overridable) {
  std::lock_guard lock(mutex_);
  CertificateStop stop{next_id_++, tab, std::move(url), {}, net_error, overridable};
  // Reads stop.url, because the url parameter was moved from on the line above.
  stop.host = certificate_host(stop.url);
  stops_[stop.id] = stop;
  while (stops_.size() > kMaxKept) {
    // Ids only grow and the map is sorted by id, so the first entry is the oldest. Adding a 65th
    // stop drops the one with the lowest id.
    const uint64_t oldest = stops_.begin()->first;
    // Tabs that show the dropped stop lose their mark first, so shown_ does not keep an id that
    // stops_ no longer has.
    for (auto it = shown_.begin(); it != shown_.end();) {
      it = it->second == oldest ? shown_.erase(it) : std::next(it);
    }
    stops_.erase(stops_.begin());
  }
  return stop;
}

std::optional<CertificateStop> CertificateStops::get(uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = stops_.find(id);
  if (it == stops_.end()) return std::nullopt;
  return it->second;
}

std::optional<CertificateStop> CertificateStops::committed(TabId tab, std::string_view url) {
  std::lock_guard lock(mutex_);
  if (auto id = certificate_stop_id(url)) {
    auto it = stops_.find(*id);
    // The stop must belong to this tab. An address naming another tab's stop, or one already
    // dropped, falls through and clears this tab's mark like any other page.
    if (it != stops_.end() && it->second.tab == tab) {
      shown_[tab] = *id;
      return it->second;
    }
  }
  shown_.erase(tab);
  return std::nullopt;
}

std::optional<CertificateStop> CertificateStops::shown_in(TabId tab) const {
  std::lock_guard lock(mutex_);
  auto s = shown_.find(tab);
  if (s == shown_.end()) return std::nullopt;
  auto it = stops_.find(s->second);
  if (it == stops_.end()) return std::nullopt;
  return it->second;
}

std::optional<CertificateStop> CertificateStops::may_proceed(TabId tab, uint64_t id) const {
  // shown_in takes the mutex itself, and std::mutex is not recursive, so this method must not lock
  // it. Comparing ids then rejects a request that names a stop the tab no longer shows.
  auto shown = shown_in(tab);
  if (!shown || shown->id != id || !shown->overridable) return std::nullopt;
  return shown;
}

void CertificateStops::tab_closed(TabId tab) {
  std::lock_guard lock(mutex_);
  // Only the mark goes; the stop itself stays readable through get until newer ones push it out.
  shown_.erase(tab);
}

CertificateStopPage certificate_stop_page(const CertificateStop& stop) {
  CertificateStopPage page;
  page.id = stop.id;
  // Must be set before the switch, since two explanations insert page.host. An address without a
  // host is shown whole, so those sentences still name something.
  page.host = stop.host.empty() ? stop.url : stop.host;
  page.url = stop.url;
  const CertificateErrorKind kind = certificate_error_kind(stop.error);
  page.kind = std::string(certificate_kind_name(kind));
  page.error_name = certificate_error_name(stop.error);
  switch (kind) {
    case CertificateErrorKind::Expired:
      page.explanation =
          "A webhely tanúsítványa lejárt, vagy még nem érvényes. Az is lehet, hogy a számítógép órája rosszul jár.";
      break;
    case CertificateErrorKind::WrongHost:
      page.explanation = "A webhely tanúsítványa nem a(z) " + page.host +
                         " címre szól, hanem egy másik webhelyre. Lehet, hogy valaki a webhelynek adja ki magát.";
      break;
    case CertificateErrorKind::Untrusted:
      page.explanation =
          "A webhely tanúsítványát nem megbízható kiadó állította ki, vagy maga a webhely írta alá (önaláírt "
          "tanúsítvány). A VELKO nem tudja ellenőrizni, hogy valóban a(z) " +
          page.host + " webhelyhez kapcsolódik.";
      break;
    case CertificateErrorKind::Revoked:
      page.explanation = "A webhely tanúsítványát a kiadója visszavonta: már nem szabad megbízni benne.";
      break;
    case CertificateErrorKind::Other:
      page.explanation = "A webhely tanúsítványa hibás, vagy a VELKO nem tudja ellenőrizni.";
      break;
  }
  // The flag and the advice both follow overridable, so the page's text cannot contradict whether
  // going on is offered.
  page.can_proceed = stop.overridable;
  page.advice = stop.overridable
                    ? "Ha továbblép, a jelszavait, üzeneteit vagy bankkártya-adatait mások is elolvashatják vagy "
                      "megváltoztathatják. A döntés csak a böngésző bezárásáig érvényes."
                    : "A webhely megköveteli a biztonságos kapcsolatot (vagy a hiba súlyos), ezért nem lehet "
                      "továbblépni. Próbálja meg később, vagy jelezze a webhely üzemeltetőjének.";
  return page;
}

// Every string value goes through append_quoted, since a URL may hold characters that JSON must
// escape. The id and the flag are written bare, as a JSON number and boolean.
std::string certificate_stop_json(const CertificateStopPage& page) {
  std::string out = "{\"id\":" + std::to_string(page.id) + ",\"host\":";
  json::append_quoted(out, page.host);
  out += ",\"url\":";
  json::append_quoted(out, page.url);
  out += ",\"kind\":";
  json::append_quoted(out, page.kind);
  out += ",\"error_name\":";
  json::append_quoted(out, page.error_name);
  out += ",\"explanation\":";
  json::append_quoted(out, page.explanation);
  out += ",\"advice\":";
  json::append_quoted(out, page.advice);
  out += ",\"can_proceed\":";
  out += page.can_proceed ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace velko
