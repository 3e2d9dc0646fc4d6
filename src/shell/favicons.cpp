/*
 * Decides which host a page's icon is filed under and builds what is shown for it. favicon_host
 * reduces an address to a lower-case host and has is_favicon_host judge it. favicon_url does no
 * checking of its own, so its host should have passed that test.
 */
#include "shell/favicons.h"

#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr size_t kMaxHostLength = 253;

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_favicon_host(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  if (host.front() == '.' || host.back() == '.') return false;
  // Together with the checks of both ends, remembering the previous character rules out empty
  // labels such as in "a..b".
  char previous = 0;
  for (char c : host) {
    if (!is_host_char(c)) return false;
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return true;
}

std::optional<std::string> favicon_host(std::string_view page_url) {
  auto parsed = url::parse(trim_ascii(page_url));
  if (!parsed) return std::nullopt;
  const std::string_view scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string host = ascii_lower(parsed->hostname());
  if (!is_favicon_host(host)) return std::nullopt;
  return host;
}

std::string favicon_url(std::string_view host, uint64_t revision) {
  std::string out(kFaviconUrlPrefix);
  out += host;
  if (revision > 0) out += "?v=" + std::to_string(revision);
  return out;
}

bool is_acceptable_favicon_png(std::string_view bytes, size_t max_bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // The signature alone is refused, since something must follow it; the image itself is not
  // decoded.
  return bytes.size() > kSignature.size() && bytes.size() <= max_bytes && bytes.starts_with(kSignature);
}

std::string favicon_letter(std::string_view host) {
  std::string_view name = host;
  if (name.starts_with("www.") && name.size() > 4) name.remove_prefix(4);
  std::string_view label = name.substr(0, name.find('.'));
  if (label.starts_with("xn--")) {
    // Punycode writes the label's ASCII characters first, ended by the last '-'.
    label.remove_prefix(4);
    // "xn--bcher-kva" leaves "bcher-kva", and cutting at the last '-' gives "bcher", so "B".
    // "xn--p1ai" has no further '-', keeps no ASCII letters and ends as "#".
    const size_t dash = label.rfind('-');
    label = dash == std::string_view::npos ? std::string_view() : label.substr(0, dash);
  }
  for (char c : label) {
    if (is_alnum(c)) return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return "#";
}

std::string letter_tile_svg(std::string_view host) {
  // Only [A-Z0-9#] ever reaches the text node: nothing in it needs escaping.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">"
         "<rect width=\"32\" height=\"32\" rx=\"7\" fill=\"#6b7280\"/>"
         "<text x=\"16\" y=\"22\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"18\" "
         "font-weight=\"600\" fill=\"#ffffff\">" +
         favicon_letter(host) + "</text></svg>";
}

}  // namespace velko
