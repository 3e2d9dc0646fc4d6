#include "shell/address.h"

#include "base/text.h"
#include "settings/settings.h"
#include "url/url.h"

namespace velko::address {
namespace {

std::string encode_query(std::string_view t) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : t) {
    if (is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string search(std::string_view t, std::string_view search_template) {
  const std::string encoded = encode_query(t);
  std::string out;
  constexpr std::string_view kPlaceholder = "{query}";
  size_t pos = 0;
  while (true) {
    const size_t hit = search_template.find(kPlaceholder, pos);
    if (hit == std::string_view::npos) break;
    out += search_template.substr(pos, hit - pos);
    out += encoded;
    pos = hit + kPlaceholder.size();
  }
  out += search_template.substr(pos);
  return out;
}

}  // namespace

std::string resolve(std::string_view text, std::string_view search_template) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return "about:blank";
  if (t.size() > 7 && t.starts_with("velko://")) return std::string(t);
  if (url::can_parse(t)) return std::string(t);
  if (t.find(' ') != std::string_view::npos) return search(t, search_template);
  if (t.find("://") != std::string_view::npos) return search(t, search_template);
  if (t.find('.') != std::string_view::npos) return "https://" + std::string(t);
  if (t.starts_with("localhost")) return "https://" + std::string(t);
  return search(t, search_template);
}

std::string to_load_url(std::string_view url) {
  if (url.size() >= 8 && url.starts_with("velko://")) return "http://velko." + std::string(url.substr(8));
  return std::string(url);
}

std::string display_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return std::string(text);
  const std::string host = ascii_lower(parsed->hostname());
  if (host == "velko.newtab") return std::string(kNewTabUrl);
  if (host == "velko.settings") return std::string(kSettingsUrl);
  if (host == "velko.localhost") return "velko://localhost" + std::string(parsed->pathname());
  return std::string(text);
}

bool is_new_tab_url(std::string_view text) {
  const std::string t = ascii_lower(trim_unicode(text));
  return t.starts_with("velko://localhost/newtab") || t.starts_with("velko://newtab") ||
         (t.find("velko.localhost") != std::string::npos && t.find("newtab") != std::string::npos) ||
         t.find("//velko.newtab") != std::string::npos;
}

std::string homepage_or_default(std::string_view homepage) {
  const std::string_view t = trim_unicode(homepage);
  return t.empty() ? std::string(kNewTabUrl) : std::string(t);
}

}  // namespace velko::address
