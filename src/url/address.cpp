/*
 * Turns typed text into an address or a search, and converts internal pages between their shown
 * and loaded forms. resolve_address tries its readings from the most specific to the most general,
 * so the order of its tests decides the outcome. The tests for internal pages rely on the URL
 * parser and then compare lower-cased host names, with the "velko." prefix marking the loaded
 * form.
 */
#include "url/address.h"

#include "base/text.h"
#include "url/url.h"

namespace velko::url {

std::string encode_search_query(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // In the worst case every byte becomes the three characters of "%XX".
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // The unsigned copy keeps the shift below from giving a negative index for bytes from 0x80 up:
    // 0xC3 gives the indexes 12 and 3, so "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string search_url(std::string_view text, std::string_view search_template) {
  const std::string encoded = encode_search_query(text);
  std::string out;
  out.reserve(search_template.size() + encoded.size());
  size_t pos = 0;
  while (true) {
    size_t hit = search_template.find(SEARCH_PLACEHOLDER, pos);
    if (hit == std::string_view::npos) break;
    out.append(search_template.substr(pos, hit - pos));
    out += encoded;
    // The search goes on in the template behind the placeholder, not in the output, so inserted
    // text is not scanned again.
    pos = hit + SEARCH_PLACEHOLDER.size();
  }
  out.append(search_template.substr(pos));
  return out;
}

namespace {

bool is_host_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '-' || c == '_'; }

// "host:port" with an optional path, query or fragment after the port, where the host is
// a name with a dot, "localhost" or an IPv4 address. A word without a dot before the
// colon ("name:1234") stays a scheme, as for a bare word without a port.
bool is_host_with_port(std::string_view t) {
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = t.substr(0, colon);
  for (char c : host) {
    if (!is_host_char(c)) return false;
  }
  if (host.find('.') == std::string_view::npos && ascii_lower(host) != "localhost") return false;
  size_t end = colon + 1;
  uint32_t port = 0;
  // The bound stops after five digits, so the value stays at 99999 or less. In "a.b:123456" the
  // sixth digit is left over and fails the delimiter test at the end.
  while (end < t.size() && is_ascii_digit(t[end]) && end - colon <= 5) {
    port = port * 10 + uint32_t(t[end] - '0');
    ++end;
  }
  const size_t digits = end - colon - 1;
  if (digits == 0 || digits > 5 || port > 65535) return false;
  return end == t.size() || t[end] == '/' || t[end] == '?' || t[end] == '#';
}

}  // namespace

ResolvedAddress resolve_address(std::string_view text, std::string_view search_template) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return {AddressKind::Blank, std::string(EMPTY_INPUT_URL)};
  if (t.starts_with(INTERNAL_SCHEME_PREFIX)) {  // at least the 8 bytes of the prefix
    return {AddressKind::Internal, std::string(t)};
  }
  // This must come before can_parse, which would accept "localhost:3000" as a URL with the scheme
  // "localhost".
  if (is_host_with_port(t)) return {AddressKind::HostPort, "http://" + std::string(t)};
  if (can_parse(t)) return {AddressKind::Url, std::string(t)};
  // Text that failed to parse but has a space or "://" is searched for, even with a dot in it:
  // "what is example.com" is no host.
  if (t.find(' ') != std::string_view::npos || t.find("://") != std::string_view::npos) {
    return {AddressKind::Search, search_url(t, search_template)};
  }
  if (t.find('.') != std::string_view::npos || t.starts_with("localhost")) {
    return {AddressKind::Host, std::string(DEFAULT_WEB_PREFIX) + std::string(t)};
  }
  return {AddressKind::Search, search_url(t, search_template)};
}

std::string to_load_url(std::string_view url) {
  if (url.size() >= INTERNAL_SCHEME_PREFIX.size() && url.starts_with(INTERNAL_SCHEME_PREFIX)) {
    return std::string(LOADED_PREFIX) + std::string(url.substr(INTERNAL_SCHEME_PREFIX.size()));
  }
  return std::string(url);
}

std::string display_url(std::string_view url) {
  auto parsed = parse(url);
  if (!parsed || !parsed->has_host()) return std::string(url);
  // The parser lower-cases the hosts of special schemes but keeps the case of others, hence the
  // explicit lower-casing.
  const std::string host = ascii_lower(parsed->hostname());
  if (host == "velko.newtab") return std::string(NEW_TAB_URL);
  if (host == "velko.settings") return std::string(SETTINGS_PAGE_URL);
  if (host == "velko.localhost") return "velko://localhost" + std::string(parsed->pathname());
  return std::string(url);
}

bool is_new_tab_url(std::string_view text) {
  if (!is_internal_address(text)) return false;
  auto parsed = parse(trim_unicode(text));
  // is_internal_address has already parsed the same trimmed text and found a host, so the result
  // holds a value here.
  std::string host = ascii_lower(parsed->hostname());
  // Removes the six characters of "velko.", so "velko.newtab" and "newtab" are compared alike.
  if (host.starts_with("velko.")) host.erase(0, 6);
  return host == "newtab" || (host == "localhost" && ascii_lower(parsed->pathname()).starts_with("/newtab"));
}

bool is_internal_host(std::string_view host) {
  const std::string h = ascii_lower(host);
  return h == "localhost" || h == "newtab" || h == "settings" || h == "history";
}

bool is_alias_host(std::string_view host) {
  // The length test refuses a bare "velko." and comes first, so that substr(6) leaves a name to
  // look up.
  return host.size() > 6 && ascii_lower(host.substr(0, 6)) == "velko." && is_internal_host(host.substr(6));
}

bool is_internal_address(std::string_view url) {
  auto parsed = parse(trim_unicode(url));
  if (!parsed || !parsed->has_host()) return false;
  const std::string_view scheme = parsed->scheme();
  if (scheme == "velko") return is_internal_host(parsed->hostname());
  return (scheme == "http" || scheme == "https") && is_alias_host(parsed->hostname());
}

std::string homepage_or_default(std::string_view homepage) {
  const std::string_view t = trim_unicode(homepage);
  return t.empty() ? std::string(NEW_TAB_URL) : std::string(t);
}

}  // namespace velko::url
