#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velko::ui {

namespace detail {
// One file of src/ui/resources/ as the build embedded it: its bytes run from `begin` to
// `end` and are followed by one NUL byte that is not part of the file.
struct EmbeddedResource {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};
extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;
}  // namespace detail

// The bytes of an embedded file by its path relative to src/ui/resources/ with "/" as
// separator ("chrome.html", "images/favicon.png"); nothing when no such file was embedded.
std::optional<std::string_view> resource(std::string_view relative_name);

// Like `resource`, but an empty text for a missing file. For files the program cannot
// work without, whose presence the unit tests check.
std::string_view resource_or_empty(std::string_view relative_name);

// Every embedded file's relative name, sorted.
std::vector<std::string_view> resource_names();

// Names of the embedded files this library itself relies on.
namespace res {
inline constexpr std::string_view kChromeHtml = "chrome.html";
inline constexpr std::string_view kChromeCss = "chrome.css";
inline constexpr std::string_view kChromeJs = "chrome.js";
// Further parts of the chrome page, each a .css and a .js file, appended in this order
// after chrome.css and chrome.js.
inline constexpr std::string_view kChromeParts[] = {"chrome_find", "chrome_zoom", "chrome_permissions",
                                                    "chrome_shield"};
inline constexpr std::string_view kHudHtml = "hud.html";
inline constexpr std::string_view kHudCss = "hud.css";
inline constexpr std::string_view kHudJs = "hud.js";
inline constexpr std::string_view kInternalThemeCss = "internal_theme.css";
inline constexpr std::string_view kFaviconPng = "images/favicon.png";
inline constexpr std::string_view kLogoDarkPng = "images/logo-dark.png";
inline constexpr std::string_view kLogoLightPng = "images/logo-light.png";
inline constexpr std::string_view kNewTabLogoSvg = "images/newtab-logo.svg";
inline constexpr std::string_view kWindowIconPng = "images/window-icon.png";
}  // namespace res

}  // namespace velko::ui
