#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Site icons: which host a page's icon is kept under, the internal address it is shown
// from, and the letter tile for a host without one. Pages never fetch an icon from a
// site or any service; they show what the browser kept when the site's own page gave it.
namespace velko {

inline constexpr std::string_view kFaviconUrlPrefix = "velko://localhost/favicon/";

// Whether `host` can name a kept icon: lower-case ASCII letters, digits, '-', '_' and
// dots between non-empty labels, at most 253 characters. Internationalised names are in
// their ASCII form already (the URL parser gives them so); IPv6 literals have no icon.
bool is_favicon_host(std::string_view host);

// The host a page's icon is kept under: the host of an http or https URL, when it can
// name an icon; nullopt for every other address.
std::optional<std::string> favicon_host(std::string_view page_url);

// The internal address of the icon of `host`. A revision above 0 becomes a query, so a
// page that showed an older icon (or the letter tile) asks again after it changed.
std::string favicon_url(std::string_view host, uint64_t revision = 0);

// Whether `bytes` can be kept as an icon: a PNG signature and at most `max_bytes`.
bool is_acceptable_favicon_png(std::string_view bytes, size_t max_bytes);

// The character a host's letter tile shows: the first letter or digit of the host
// without a leading "www.", upper case; for an internationalised first label (one in its
// "xn--" form) the first letter it keeps in ASCII, else "#".
std::string favicon_letter(std::string_view host);

// A 32×32 neutral grey rounded tile with the host's letter, as an SVG document.
std::string letter_tile_svg(std::string_view host);

}  // namespace velko
