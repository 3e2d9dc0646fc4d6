#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

// A small HTTP(S) GET client over libcurl for the updater: one request, its final response's
// status and headers, and the body read piece by piece so a large package never sits in memory.
namespace velko::update {

struct HttpSettings {
  // The whole exchange: connecting, every redirect and reading the body. Zero: no limit, for
  // a body whose size the caller cannot bound in time (the stall time-out still applies).
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The exchange fails once no byte has arrived for this long (libcurl's low-speed limit of
  // 1 byte per second over this many whole seconds).
  std::chrono::seconds stall_timeout{30};
  long max_redirects = 5;
  // Trust anchors for TLS (a PEM bundle); nullopt means the system's trust store. Peer and
  // host name are always verified.
  std::optional<std::filesystem::path> ca_file;
  // The updater speaks https only: the address and every redirect must be https, so nobody on
  // the path can swap the feed or the package. The unit tests' plain loopback servers set
  // this; the browser never does.
  bool allow_plain_http = false;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpResponse {
 public:
  // GETs `url` (https only, unless the settings allow plain http) with exactly the given request headers besides Host:
  // no Accept or Accept-Encoding is added, and no proxy is taken from the environment. Redirects are followed up to the
  // limit, each to https only. An address that is not https fails with "A cím nem https: " + the address, a redirect to
  // one with "Átirányítás nem https címre". Succeeds once the final response's headers have arrived and its status is
  // below 400; a transport failure, a time-out or a status of 400 or above is an error whose context is the client's
  // text.
  static Result<std::unique_ptr<HttpResponse>> get(const std::string& url, const HttpHeaders& headers,
                                                   const HttpSettings& settings);

  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  long status() const;
  // The first header of the final response with this name (ASCII case-insensitive), its value
  // without surrounding white space.
  std::optional<std::string> header(std::string_view name) const;

  // Up to `capacity` bytes of the body; 0 at its end. A failure while receiving (the connection
  // cut, the time-out) is an error with the client's text.
  Result<size_t> read(char* buffer, size_t capacity);
  // The rest of the body; an error when it is longer than `limit` bytes.
  Result<std::string> read_all(size_t limit);

 private:
  struct Impl;
  explicit HttpResponse(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velko::update
