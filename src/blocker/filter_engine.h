#pragma once

// A network filter engine for the common ad-block list syntax (the syntax of EasyList,
// EasyPrivacy and the uBlock lists): plain patterns with `*`, `|`, `||` and `^`, regular
// expressions (RE2, linear time), `@@` exceptions and the options those lists use.
//
// Speed comes from the structure built once: every rule is filed under one key that any
// URL it matches must contain (a host suffix, a whole URL token or a source domain), so a
// request looks only at the rules filed under its own keys. The engine is immutable after
// `build` and may be shared between threads; `match` allocates nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velko::blocker {

namespace bytes {
class Reader;
}

// Request types, in the order the blocker handle uses (the value is the byte).
enum class RequestType : uint8_t {
  Document = 0,
  Subdocument = 1,
  Script = 2,
  Stylesheet = 3,
  Image = 4,
  Font = 5,
  Media = 6,
  XmlHttpRequest = 7,
  Websocket = 8,
  Other = 9,
  Ping = 10,    // beacons and hyperlink auditing
  Object = 11,  // plugin content
};

// "document", "subdocument", ..., "other", "ping", "object".
std::string_view request_type_name(RequestType type);

// What the lists count, for logging and the benchmark.
struct BuildStats {
  size_t lines = 0;            // lines handed in
  size_t network_rules = 0;    // rules built into the engine (blocking + exceptions)
  size_t exception_rules = 0;  // of which exceptions
  size_t regex_rules = 0;      // of which regular expressions
  size_t comments = 0;         // blank, "!" and "[...]" lines
  size_t cosmetic = 0;         // element hiding, scriptlets and other "#" rules
  size_t unsupported = 0;      // network rules left out: an option we do not honour
  size_t invalid = 0;          // network rules left out: malformed, bad regex
  size_t badfiltered = 0;      // rules cancelled by a `badfilter` rule
  size_t fallback_rules = 0;   // rules with no index key, tried for every request
};

struct MatchResult {
  bool blocked = false;       // a blocking rule matched and no exception did, or an `important` one did
  bool exception = false;     // an exception rule matched a request some blocking rule matched
  bool important = false;     // the block came from an `important` rule
  std::string_view redirect;  // the `redirect=` text of a blocked request, empty if none; lives as long as the engine
};

class FilterEngine {
 public:
  // Builds the engine from rule lines (any line of a list; comments and cosmetic rules are
  // skipped and counted). Never fails: malformed and unsupported rules are left out.
  static std::unique_ptr<const FilterEngine> build(std::span<const std::string_view> lines,
                                                   BuildStats* stats = nullptr);

  // Decides one request. `url` and `source_url` are absolute URLs; `source_url` may be
  // empty (no document: every rule sees a request from another site). A URL that has no
  // scheme, or a "//" authority without a host, is not matched at all.
  MatchResult match(std::string_view url, std::string_view source_url, RequestType type) const;
  // The same with the type by name ("document", ..., "other"; "xhr", "ping" and unknown
  // names are handled as their list aliases or "other").
  MatchResult match(std::string_view url, std::string_view source_url, std::string_view type_name) const;

  // The input line numbers (0-based, into the lines given to `build`) of every rule that
  // matches the request, for diagnostics and tests. Allocates; not for the request path.
  std::vector<uint32_t> matching_lines(std::string_view url, std::string_view source_url,
                                       std::string_view type_name) const;

  const BuildStats& stats() const { return stats_; }

  // The engine's byte form for the compiled cache (see compiled_engine.h), appended to
  // `out`, and back: `load` gives an engine with the same decisions without reading a list,
  // or null when the bytes are not a whole, consistent engine.
  void save(std::string& out) const;
  static std::unique_ptr<const FilterEngine> load(bytes::Reader& in);

  FilterEngine(const FilterEngine&) = delete;
  FilterEngine& operator=(const FilterEngine&) = delete;
  ~FilterEngine();

  struct Impl;

 private:
  FilterEngine();
  static std::unique_ptr<const FilterEngine> build_engine(std::span<const std::string_view> lines, BuildStats* stats);
  std::unique_ptr<Impl> impl_;
  BuildStats stats_;
};

// The scheme and host of an absolute URL as it comes from the engine (already canonical:
// lower-case scheme and host). `ok` is false when there is no scheme.
struct UrlParts {
  bool ok = false;
  std::string_view scheme;
  std::string_view host;  // without user info and port; "[...]" kept for IPv6
  size_t host_begin = 0;  // offset of the host in the URL
};
UrlParts split_url(std::string_view url);

}  // namespace velko::blocker
