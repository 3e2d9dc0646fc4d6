/*
 * Runs one HTTP GET over libcurl and lets the caller pull the body at its own pace. `get` sets up
 * the transfer and drives it until the final response's headers are in; after that it moves only
 * while `read` is called. The libcurl callbacks run inside those calls and fill the shared Impl:
 * headers first, then a buffer of unread body bytes that `read` empties. Failures come back as an
 * Error, and so does a status of 400 or more.
 */
#include "update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/text.h"

namespace velko::update {

namespace {

// The body is handed over in pieces of at most this size; more than this waiting unread makes
// libcurl pause the transfer, so memory stays bounded however fast the server sends.
constexpr size_t kReceiveBuffer = 65536;

void global_init() {
  // Downloads run on their own thread, so two first requests may meet here; call_once lets one
  // initialise libcurl while the other waits.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return trim_ascii(s);
}

}  // namespace

// Holds everything libcurl points back into: the error buffer, the header list and the callbacks'
// user pointer. It has to stay at one address while the transfer lives; moving the unique_ptr that
// owns it keeps that address.
struct HttpResponse::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The response whose headers are being received; a redirect starts a new one.
  std::string status_line;
  HttpHeaders headers;
  bool has_location = false;
  bool headers_done = false;

  std::string pending;  // received, not yet read
  size_t pending_pos = 0;
  // Set when on_body refused a piece. `read` has to resume the transfer then, or no more data
  // would come.
  bool paused = false;

  bool done = false;
  // Final only once `done` is set; until then it reads CURLE_OK.
  CURLcode result = CURLE_OK;

  ~Impl() {
    // The easy handle leaves the multi handle before either is cleaned up. The header list goes
    // last because libcurl uses it without copying it. The null checks cover a `get` that returned
    // early.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (request_headers) curl_slist_free_all(request_headers);
  }

  size_t unread() const { return pending.size() - pending_pos; }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (self->headers_done) return n;  // trailers of a chunked body are not response headers
    if (line.starts_with("HTTP/")) {
      self->status_line = std::string(trim_line(line));
      // Drops what an earlier response left, so a redirect's headers never mix with those of its
      // target.
      self->headers.clear();
      self->has_location = false;
    } else if (trim_line(line).empty()) {
      // End of one response's headers. It is the final response unless it is informational or
      // a redirect that libcurl will follow (a redirect past the limit ends the transfer with an
      // error instead).
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      // A 302 with Location keeps the wait going, and the next status line starts over. A 302
      // without Location has nowhere to lead, so it is final, as is a 304.
      const bool redirect = code >= 300 && code < 400 && self->has_location && code != 304;
      if (code >= 200 && !redirect) self->headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon only, so a value may hold colons itself.
      std::string name(trim_ascii(line.substr(0, colon)));
      if (iequals_ascii(name, "location")) self->has_location = true;
      self->headers.emplace_back(std::move(name), std::string(trim_line(line.substr(colon + 1))));
    }
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->headers_done = true;
    if (self->unread() >= kReceiveBuffer) {
      self->paused = true;
      // libcurl keeps the refused piece and delivers it again after the resume, so nothing is lost
      // by not storing it. With 65535 bytes unread a piece is still taken, with 65536 it is not;
      // the buffer can thus exceed the limit by less than one piece.
      return CURL_WRITEFUNC_PAUSE;
    }
    // Reuses the buffer once all of it has been read. `read` lets the transfer go on only at that
    // point, so consumed bytes don't pile up in front.
    if (self->pending_pos == self->pending.size()) {
      self->pending.clear();
      self->pending_pos = 0;
    }
    self->pending.append(data, n);
    return n;
  }

  std::string client_error() const {
    // libcurl's detailed message for this transfer, or the general text of the result code when it
    // wrote none.
    if (errbuf[0]) return errbuf;
    return curl_easy_strerror(result);
  }

  // Drives the transfer until `ready` holds or the transfer has ended.
  template <typename Ready>
  Status drive(Ready ready) {
    while (true) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return Error(curl_multi_strerror(mc));
      int queued = 0;
      // libcurl reports the end of a transfer once, so the outcome is stored for later calls.
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      // Tested before waiting, since curl_multi_perform may just have run the callbacks that
      // satisfy `ready`. The caller has to look at `done` and `result`: a failed transfer also
      // returns success here.
      if (ready() || done) return {};
      // Wakes on network activity; 1000 ms is only the longest wait.
      mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) return Error(curl_multi_strerror(mc));
    }
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
HttpResponse::~HttpResponse() = default;

Result<std::unique_ptr<HttpResponse>> HttpResponse::get(const std::string& url, const HttpHeaders& headers,
                                                        const HttpSettings& settings) {
  if (!settings.allow_plain_http && !starts_with_ascii_ci(url, "https://")) return Error("A cím nem https: " + url);
  global_init();
  auto impl = std::make_unique<Impl>();
  // Both handles belong to `impl` at once, so each early return below releases them.
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  if (!impl->easy || !impl->multi) return Error("libcurl inicializálása sikertelen");

  bool has_accept = false;
  for (const auto& [name, value] : headers) {
    if (iequals_ascii(name, "accept")) has_accept = true;
    impl->request_headers = curl_slist_append(impl->request_headers, (name + ": " + value).c_str());
  }
  // libcurl sends "Accept: */*" unless told not to; the updater's requests carry only the
  // headers their callers name.
  if (!has_accept) impl->request_headers = curl_slist_append(impl->request_headers, "Accept:");

  CURL* e = impl->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, impl->request_headers);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl->errbuf);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // The addresses come from a remote document: https only, also after a redirect.
#if LIBCURL_VERSION_NUM >= 0x075500
  const char* protocols = settings.allow_plain_http ? "http,https" : "https";
  // The string options exist from libcurl 7.85.0 (0x075500) on; older ones take the bit masks
  // below.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
#else
  const long protocols = settings.allow_plain_http ? (CURLPROTO_HTTP | CURLPROTO_HTTPS) : CURLPROTO_HTTPS;
  curl_easy_setopt(e, CURLOPT_PROTOCOLS, protocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS, protocols);
#endif
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, settings.max_redirects);
  // curl_easy_setopt is variadic and reads a long here, hence the casts. Zero means no limit on
  // the whole transfer, which the package download relies on.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  // Less than 1 byte per second throughout the stall time ends the transfer, so a dead connection
  // is noticed even without an overall timeout.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
  // An empty proxy switches proxies off, including those named by http_proxy and friends.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_file->c_str());
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBuffer));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, impl.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, impl.get());

  if (CURLMcode mc = curl_multi_add_handle(impl->multi, e); mc != CURLM_OK) return Error(curl_multi_strerror(mc));
  Impl* raw = impl.get();
  // Part of the body may already have arrived by now; it stays in `pending` for the first `read`.
  if (auto st = impl->drive([raw] { return raw->headers_done; }); !st) return std::move(st).error();
  if (impl->done && impl->result != CURLE_OK) {
    // The first address was checked above: a protocol refused now is a redirect's.
    if (impl->result == CURLE_UNSUPPORTED_PROTOCOL && !settings.allow_plain_http) {
      return Error("Átirányítás nem https címre");
    }
    return Error(impl->client_error());
  }

  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 400) {
    std::string_view line = impl->status_line;
    auto space = line.find(' ');
    // "HTTP/1.1 404 Not Found" gives "404 Not Found"; a status line without a space falls back to
    // the bare code.
    std::string reason = space == std::string_view::npos ? std::to_string(code) : std::string(line.substr(space + 1));
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    return Error("HTTP " + reason + " (" + (effective ? effective : url) + ")");
  }
  return std::unique_ptr<HttpResponse>(new HttpResponse(std::move(impl)));
}

long HttpResponse::status() const {
  long code = 0;
  curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : impl_->headers) {
    if (iequals_ascii(n, name)) return v;
  }
  return std::nullopt;
}

Result<size_t> HttpResponse::read(char* buffer, size_t capacity) {
  Impl& s = *impl_;
  if (capacity == 0) return size_t{0};
  // Buffered bytes are served first; the network is touched only when none are left.
  if (s.unread() == 0 && !s.done) {
    if (auto st = s.drive([&s] { return s.unread() > 0; }); !st) return std::move(st).error();
  }
  if (s.unread() > 0) {
    size_t n = std::min(capacity, s.unread());
    std::memcpy(buffer, s.pending.data() + s.pending_pos, n);
    s.pending_pos += n;
    if (s.unread() == 0 && s.paused) {
      // Cleared before resuming, because curl_easy_pause may call on_body at once, and that may
      // pause again.
      s.paused = false;
      curl_easy_pause(s.easy, CURLPAUSE_CONT);
    }
    return n;
  }
  // Reached only after the buffer is empty, so bytes received before a failure are still handed
  // out first. Zero without an error marks the end of the body.
  if (s.result != CURLE_OK) return Error(s.client_error());
  return size_t{0};
}

Result<std::string> HttpResponse::read_all(size_t limit) {
  std::string out;
  char buf[16384];
  while (true) {
    auto n = read(buf, sizeof buf);
    if (!n) return std::move(n).error();
    if (*n == 0) return out;
    // Checked before appending, so `out` never grows past the limit; a body of exactly `limit`
    // bytes passes.
    if (out.size() + *n > limit) return Error("a válasz hosszabb " + std::to_string(limit) + " bájtnál");
    out.append(buf, *n);
  }
}

}  // namespace velko::update
