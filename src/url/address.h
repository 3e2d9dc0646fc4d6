#pragma once

#include <string>
#include <string_view>

// What the address box and the internal pages need from addresses: turning typed text
// into an address, the conversion between an internal page's shown form
// ("velko://localhost/settings/") and the form the web view loads
// ("http://velko.localhost/settings/"), and the new-tab test.
namespace velko::url {

inline constexpr std::string_view NEW_TAB_URL = "velko://localhost/newtab/";
inline constexpr std::string_view SETTINGS_PAGE_URL = "velko://localhost/settings/";
inline constexpr std::string_view HISTORY_PAGE_URL = "velko://localhost/history/";
inline constexpr std::string_view INTERNAL_SCHEME_PREFIX = "velko://";
inline constexpr std::string_view LOADED_PREFIX = "http://velko.";
inline constexpr std::string_view EMPTY_INPUT_URL = "about:blank";
inline constexpr std::string_view DEFAULT_WEB_PREFIX = "https://";
inline constexpr std::string_view SEARCH_PLACEHOLDER = "{query}";

// How typed text was understood.
enum class AddressKind {
  Blank,     // empty input: "about:blank"
  Internal,  // a velko:// address, as typed
  HostPort,  // a host name or address with a port: "http://" + text
  Url,       // parses as an absolute URL: as typed
  Host,      // a bare host name: "https://" + text
  Search,    // anything else: the search template filled with the text
};

struct ResolvedAddress {
  AddressKind kind;
  std::string address;
};

// Resolves address-box text. A host with a port ("localhost:3000", "example.com:8080/x")
// is a web address on that port, not a URL whose scheme is the host: it gets "http://",
// as development servers and devices on a local network speak it. The text is trimmed of Unicode white space; no
// keyword shortcuts are consulted here.
ResolvedAddress resolve_address(std::string_view text, std::string_view search_template);

// The text as a search query: ASCII letters, digits and "-._~" stay, a space becomes
// "+", every other byte of the UTF-8 becomes "%XX" (upper-case hex).
std::string encode_search_query(std::string_view text);

// `search_template` with every "{query}" replaced by the encoded text (a template
// without the placeholder is returned unchanged).
std::string search_url(std::string_view text, std::string_view search_template);

// The address to hand to the web view: a leading "velko://" becomes "http://velko.".
std::string to_load_url(std::string_view url);

// The address to show for a loaded one: the alias hosts of the new-tab and settings
// pages map back to their canonical address, velko.localhost to "velko://localhost"
// plus the path (query and fragment dropped); everything else is returned as received.
std::string display_url(std::string_view url);

// Whether the text names the new-tab page, in its shown or its loaded form.
bool is_new_tab_url(std::string_view text);

// The four hosts of the internal pages under the velko scheme ("velko://settings/"):
// localhost, newtab, settings, history (ASCII case-insensitive).
bool is_internal_host(std::string_view host);
// The four alias hosts the internal pages are also reached under ("http://velko.settings/"):
// velko.localhost, velko.newtab, velko.settings, velko.history (ASCII case-insensitive).
bool is_alias_host(std::string_view host);
// Whether `url` names an internal page: the velko scheme with one of its four hosts, or
// http(s) with one of the four alias hosts, under any port. Nothing else: a real site
// whose name merely begins with "velko." (velko.hu) is an ordinary site.
bool is_internal_address(std::string_view url);

// The homepage setting's value to load: the trimmed text, or the new-tab page when empty.
std::string homepage_or_default(std::string_view homepage);

}  // namespace velko::url
