/*
 * Pure mappings from plain strings and numbers to the values the host needs, with no shared state,
 * so each result depends on the arguments and fixed constants alone. The alias check guards the
 * address rewrite, which cuts a fixed-length prefix off the host.
 */
#include "qt/host_rules.h"

#include "base/text.h"
#include "url/address.h"

namespace velko::qt {

std::string append_chromium_flags(std::string_view inherited, std::string_view ours) {
  std::string out(trim_ascii(inherited));
  // The space joins two non-empty parts only: " --a " and "--b" give "--a --b", while an empty
  // inherited value adds no leading space.
  if (!out.empty() && !ours.empty()) out += ' ';
  out += trim_ascii(ours);
  return out;
}

std::string content_user_agent(std::string_view chromium_version) {
  std::string ua = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/";
  ua += chromium_version;
  ua += " Safari/537.36 ";
  ua += kProductToken;
  return ua;
}

bool is_alias_host(std::string_view host) { return url::is_alias_host(host); }

std::optional<std::string> alias_target(std::string_view host, std::string_view path_and_query) {
  if (!is_alias_host(host)) return std::nullopt;
  std::string out = "velko://";
  // Six is the length of "velko.", which the check above has established: "VELKO.Settings" becomes
  // "settings".
  out += ascii_lower(host.substr(6));
  if (path_and_query.empty() || path_and_query.front() != '/') out += '/';
  out += path_and_query;
  return out;
}

blocker::ResourceContext resource_context(int t) {
  using C = blocker::ResourceContext;
  // Values of QWebEngineUrlRequestInfo::ResourceType (stable since Qt 5.6).
  switch (t) {
    case 0: return C::Document;     // main frame
    case 1: return C::Subdocument;  // sub frame
    case 2: return C::Stylesheet;
    case 3: return C::Script;
    case 4: return C::Image;
    case 5: return C::Font;
    case 7: return C::Object;
    case 8: return C::Media;
    case 13: return C::XmlHttpRequest;  // fetch and XHR alike
    case 14: return C::Ping;
    case 254: return C::Websocket;
    default: return C::Other;  // sub-resource, workers, favicon, prefetch, CSP report, ...
  }
}

std::string download_display_name(std::string_view path) {
  auto slash = path.find_last_of('/');
  // Without a slash the whole path is the name; "a/b.txt" gives "b.txt".
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || !is_valid_utf8(name)) return "fájl";
  return std::string(name);
}

}  // namespace velko::qt
