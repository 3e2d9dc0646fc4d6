#include "blocker/request_decision.h"

#include "base/text.h"

namespace velko::blocker {

RequestType request_type_for(std::optional<ResourceContext> context) {
  if (!context) return RequestType::Other;
  switch (*context) {
    case ResourceContext::Document: return RequestType::Document;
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
    case ResourceContext::Other: return RequestType::Other;
  }
  return RequestType::Other;
}

bool is_exempt_url(std::string_view url) {
  // Internal pages and their resources carry the program's name in their address.
  static constexpr std::string_view kName = "velko";
  if (url.size() >= kName.size()) {
    for (size_t i = 0; i + kName.size() <= url.size(); ++i) {
      if (iequals_ascii(url.substr(i, kName.size()), kName)) return true;
    }
  }
  static constexpr std::string_view kPrefixes[] = {
      "chrome-devtools:", "devtools:", "edge:", "about:", "blob:", "data:", "file:"};
  for (std::string_view p : kPrefixes)
    if (starts_with_ascii_ci(url, p)) return true;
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
