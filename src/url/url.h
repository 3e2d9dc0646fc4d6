#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// URLs parsed the way web browsers parse them: absolute or against a base, special
// schemes (http, https, ws, wss, ftp, file) and the rest, domain / IPv4 / IPv6 / opaque
// hosts, the percent-encode sets of each component, internationalised domain names
// mapped to ASCII, and the serialised forms the web exposes (href, protocol, host, ...).
namespace velko::url {

enum class HostKind : uint8_t { None, Empty, Domain, IPv4, IPv6, Opaque };

class Url {
 public:
  // The whole URL in its serialised form.
  const std::string& href() const { return href_; }

  // Scheme without the colon ("https"), always lower case.
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  // Scheme with the colon ("https:").
  std::string_view protocol() const { return std::string_view(href_).substr(0, scheme_end_ + 1); }
  std::string_view username() const { return slice(username_begin_, username_end_); }
  std::string_view password() const { return slice(password_begin_, password_end_); }
  // Host with ":port" when a port is set; empty when there is no host.
  std::string_view host() const { return slice(host_begin_, port_end_); }
  // Host alone (IPv6 in brackets); empty when there is no host.
  std::string_view hostname() const { return slice(host_begin_, host_end_); }
  // Port digits, empty when the port is absent or the scheme's default.
  std::string_view port() const { return port_end_ > host_end_ ? slice(host_end_ + 1, port_end_) : std::string_view(); }
  std::optional<uint16_t> port_number() const { return port_; }
  std::string_view pathname() const { return slice(path_begin_, path_end_); }
  // "?query" or "" (also "" for an empty query).
  std::string_view search() const {
    return query_end_ - path_end_ > 1 ? slice(path_end_, query_end_) : std::string_view();
  }
  // "#fragment" or "" (also "" for an empty fragment).
  std::string_view hash() const {
    return href_.size() - query_end_ > 1 ? std::string_view(href_).substr(query_end_) : std::string_view();
  }
  // The query without "?", nullopt when there is none.
  std::optional<std::string_view> query() const {
    if (query_end_ == path_end_) return std::nullopt;
    return slice(path_end_ + 1, query_end_);
  }
  std::optional<std::string_view> fragment() const {
    if (query_end_ == href_.size()) return std::nullopt;
    return std::string_view(href_).substr(query_end_ + 1);
  }

  bool has_host() const { return host_kind_ != HostKind::None; }
  HostKind host_kind() const { return host_kind_; }
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }

 private:
  friend class Parser;
  std::string_view slice(uint32_t b, uint32_t e) const { return std::string_view(href_).substr(b, e - b); }

  std::string href_;
  // Offsets into href_: scheme ends before ':'; the others delimit their component text
  // (without the delimiters "//", ":", "@", "?", "#").
  uint32_t scheme_end_ = 0;
  uint32_t username_begin_ = 0, username_end_ = 0;
  uint32_t password_begin_ = 0, password_end_ = 0;
  uint32_t host_begin_ = 0, host_end_ = 0, port_end_ = 0;
  uint32_t path_begin_ = 0, path_end_ = 0;  // pathname (after any "/." guard)
  uint32_t query_end_ = 0;                  // query_end_ == path_end_ when there is no query
  std::optional<uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool special_ = false;
  bool opaque_path_ = false;
};

// Parses `input` on its own, or against `base` when one is given. nullopt when the input
// is not a valid URL (the web's notion of failure; mere validation errors are accepted).
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, std::string_view base);

// True when `input` parses as an absolute URL.
bool can_parse(std::string_view input);

// The default port of a special scheme (80 for http, ...), nullopt otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Whether a serialised URL is a web address: it starts with "http://" or "https://" (the
// lower-case scheme a parsed URL always has).
bool is_web_url(std::string_view canonical);

// Scheme and host of a URL that is already in serialised (canonical) form, as web views
// report request URLs: no allocation, no validation beyond what the split needs. The
// host keeps the IPv6 brackets and drops user info and port. For a URL without an
// authority ("about:blank", "data:...") the host is empty. nullopt when there is no
// scheme at all.
struct SchemeHost {
  std::string_view scheme;
  std::string_view host;
};
std::optional<SchemeHost> scheme_and_host(std::string_view canonical);

}  // namespace velko::url
