#include "blocker/request_decision.h"

#include "base/text.h"

namespace velko::blocker {

RequestType request_type_for(std::optional<ResourceContext> context) {
  if (!context) return RequestType::Other;
  switch (*context) {
    case ResourceContext::Document: return RequestType::Document;
    case ResourceContext::Subdocument: return RequestType::Subdocument;
    case ResourceContext::Stylesheet: return RequestType::Stylesheet;
    case ResourceContext::Image: return RequestType::Image;
    case ResourceContext::Media: return RequestType::Media;
    case ResourceContext::Font: return RequestType::Font;
    case ResourceContext::Script: return RequestType::Script;
    case ResourceContext::XmlHttpRequest: return RequestType::XmlHttpRequest;
    case ResourceContext::Fetch: return RequestType::XmlHttpRequest;
    case ResourceContext::TextTrack: return RequestType::Other;
    case ResourceContext::EventSource: return RequestType::Other;
    case ResourceContext::Websocket: return RequestType::Websocket;
    case ResourceContext::Ping: return RequestType::Ping;
    case ResourceContext::Object: return RequestType::Object;
    case ResourceContext::Other: return RequestType::Other;
  }
  return RequestType::Other;
}

bool is_exempt_url(std::string_view url) {
  // The browser's own pages and the documents no network request is made for.
  static constexpr std::string_view kSchemes[] = {
      "velko", "chrome-devtools", "devtools", "edge", "about", "blob", "data", "file"};
  for (std::string_view s : kSchemes)
    if (url.size() > s.size() && url[s.size()] == ':' && iequals_ascii(url.substr(0, s.size()), s)) return true;
  const UrlParts parts = split_url(url);
  if (!parts.ok) return false;
  // The internal pages' alias hosts, exactly: a site whose address merely mentions the
  // browser's name (in its query, its path or a longer host) is checked like any other.
  static constexpr std::string_view kAliasHosts[] = {"velko.localhost", "velko.newtab", "velko.settings",
                                                     "velko.history"};
  for (std::string_view h : kAliasHosts)
    if (iequals_ascii(parts.host, h)) return true;
  return false;
}

RequestDecision decide_request(std::optional<std::string_view> url, std::string_view source_url,
                               std::optional<ResourceContext> context, bool block_cookies, const Blocker& blocker) {
  RequestDecision d;
  if (!url || is_exempt_url(*url)) return d;
  d.strip_cookie = block_cookies;
  if (!blocker.is_enabled()) return d;
  // The URL as received, not a lower-cased copy: `match-case` rules see the real text.
  d.block = blocker.check(*url, source_url, request_type_for(context)).matched;
  return d;
}

}  // namespace velko::blocker
