#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shell/tabs.h"

namespace velko {

// What went wrong with a site's certificate, as the person is told.
enum class CertificateErrorKind : uint8_t { Expired, WrongHost, Untrusted, Revoked, Other };

// The engine reports the network error code (ERR_CERT_DATE_INVALID is -201, ...).
CertificateErrorKind certificate_error_kind(int net_error);
// "expired", "wrong_host", "untrusted", "revoked", "other".
std::string_view certificate_kind_name(CertificateErrorKind kind);
// The error's technical name ("NET::ERR_CERT_AUTHORITY_INVALID"), or "NET::ERR_CERT_<code>".
std::string certificate_error_name(int net_error);
// The lower-case host of `url` without port; "" when it has none.
std::string certificate_host(std::string_view url);

// The certificate errors the person chose to pass for this run, by host and error. Never
// written anywhere. The engine glue asks it while the engine waits, so it is thread-safe.
class CertificateExceptions {
 public:
  void allow(std::string_view host, int net_error);
  bool allowed(std::string_view host, int net_error) const;
  // Whether the engine's refusal of `url`'s certificate is to be passed now: the person
  // chose so for its host and this error, and the engine allows passing it.
  bool passes(std::string_view url, int net_error, bool overridable) const;
  // Whether any error was passed for `host` in this run.
  bool any_for(std::string_view host) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, int>> allowed_;
};

// One stop: the engine refused a page's certificate and the tab shows our warning page.
struct CertificateStop {
  uint64_t id = 0;
  TabId tab = 0;
  std::string url;  // the address that failed, which the address box keeps showing
  std::string host;
  int error = 0;
  // Whether the engine lets this error be passed (never for HSTS hosts or fatal errors).
  bool overridable = false;
  bool operator==(const CertificateStop&) const = default;
};

// The warning page of stop `id`, in its shown form.
std::string certificate_stop_url(uint64_t id);
// The stop id a document address names, when it is the warning page.
std::optional<uint64_t> certificate_stop_id(std::string_view url);

// The stops of the run: which tab shows which warning page. Only the tab that shows a
// stop's page may pass it, and only while it shows it. The internal page server reads
// the stops too, so every member is thread-safe.
class CertificateStops {
 public:
  // The oldest stops are forgotten past this many (their pages then no longer load).
  static constexpr size_t kMaxKept = 64;

  CertificateStop add(TabId tab, std::string url, int net_error, bool overridable);
  std::optional<CertificateStop> get(uint64_t id) const;
  // The tab committed a document at `url`: the tab's own warning page makes its stop the
  // one the tab shows (returned, so the tab shows the failed address); anything else
  // ends the tab's stop.
  std::optional<CertificateStop> committed(TabId tab, std::string_view url);
  // The stop whose warning page the tab shows now.
  std::optional<CertificateStop> shown_in(TabId tab) const;
  // The stop the tab's page may pass: the one it shows, when the engine allows passing.
  std::optional<CertificateStop> may_proceed(TabId tab, uint64_t id) const;
  void tab_closed(TabId tab);

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, CertificateStop> stops_;
  std::map<TabId, uint64_t> shown_;
  uint64_t next_id_ = 1;
};

// What the warning page shows, in Hungarian.
struct CertificateStopPage {
  uint64_t id = 0;
  std::string host;
  std::string url;
  std::string kind;         // certificate_kind_name
  std::string error_name;   // the technical name, for the details
  std::string explanation;  // what is wrong, in plain words
  std::string advice;       // what it means for the person
  bool can_proceed = false;
};
CertificateStopPage certificate_stop_page(const CertificateStop& stop);
// The page's data island (JSON).
std::string certificate_stop_json(const CertificateStopPage& page);

}  // namespace velko
