#include "url/address.h"

#include "base/text.h"
#include "url/url.h"

namespace velko::url {

std::string encode_search_query(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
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
    pos = hit + SEARCH_PLACEHOLDER.size();
  }
  out.append(search_template.substr(pos));
  return out;
}

ResolvedAddress resolve_address(std::string_view text, std::string_view search_template) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return {AddressKind::Blank, std::string(EMPTY_INPUT_URL)};
  if (t.starts_with(INTERNAL_SCHEME_PREFIX)) {  // at least the 8 bytes of the prefix
    return {AddressKind::Internal, std::string(t)};
  }
  if (can_parse(t)) return {AddressKind::Url, std::string(t)};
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
  const std::string host = ascii_lower(parsed->hostname());
  if (host == "velko.newtab") return std::string(NEW_TAB_URL);
  if (host == "velko.settings") return std::string(SETTINGS_PAGE_URL);
  if (host == "velko.localhost") return "velko://localhost" + std::string(parsed->pathname());
  return std::string(url);
}

bool is_new_tab_url(std::string_view text) {
  const std::string t = ascii_lower(trim_unicode(text));
  const std::string_view v = t;
  return v.starts_with("velko://localhost/newtab") || v.starts_with("velko://newtab") ||
         (v.find("velko.localhost") != std::string_view::npos && v.find("newtab") != std::string_view::npos) ||
         v.find("//velko.newtab") != std::string_view::npos;
}

std::string homepage_or_default(std::string_view homepage) {
  const std::string_view t = trim_unicode(homepage);
  return t.empty() ? std::string(NEW_TAB_URL) : std::string(t);
}

}  // namespace velko::url
