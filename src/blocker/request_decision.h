#pragma once

// What the request handler of a content view does with one request: leave it alone,
// strip its outgoing Cookie header, and/or answer it with the block response. Pure: the
// host (the web view's interceptor) reads the request, calls this, and carries it out.

#include <optional>
#include <string_view>

#include "blocker/blocker.h"

namespace velko::blocker {

// The resource context of a request as the web view reports it.
enum class ResourceContext {
  Document,
  Subdocument,  // a frame's document
  Stylesheet,
  Image,
  Media,
  Font,
  Script,
  XmlHttpRequest,
  Fetch,
  TextTrack,
  EventSource,
  Websocket,
  Ping,    // beacons, hyperlink auditing
  Object,  // plugin content
  Other,   // any other context
};

// The request type the blocker is asked with; an unreadable context is "other".
RequestType request_type_for(std::optional<ResourceContext> context);

// The answer to a blocked request: status 403, reason "Blocked", no body, no headers.
struct BlockResponse {
  int status = 403;
  std::string_view reason = "Blocked";
};
inline constexpr BlockResponse kBlockResponse{};
// Logged at TRACE when the host cannot create that response; the request then proceeds.
inline constexpr std::string_view kBlockResponseFailedLog = "CreateWebResourceResponse (block)";

struct RequestDecision {
  bool strip_cookie = false;  // remove the outgoing "Cookie" header
  bool block = false;         // answer with kBlockResponse instead of the network
};

// Whether a request is left wholly untouched: its scheme is "velko", "chrome-devtools",
// "devtools", "edge", "about", "blob", "data" or "file", or its host is one of the four
// alias hosts velko.localhost, velko.newtab, velko.settings, velko.history (ASCII
// case-insensitive). Nothing is exempt for merely containing a word.
bool is_exempt_url(std::string_view url);

// Decides one request. `url` is empty-optional when the request or its URL cannot be
// read; `source_url` is the sending view's URL, empty when unknown; `context` is empty
// when it cannot be read. The blocker is asked only when the request is not exempt and
// the blocker is enabled.
RequestDecision decide_request(std::optional<std::string_view> url, std::string_view source_url,
                               std::optional<ResourceContext> context, bool block_cookies, const Blocker& blocker);

}  // namespace velko::blocker
