#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "settings/settings.h"

namespace velko::ui {

// Placeholders of the page templates. The CSS and script ones sit inside comment syntax,
// so an unfilled template is still a valid page.
namespace placeholder {
inline constexpr std::string_view kInlineCss = "/*INLINE_CSS*/";
inline constexpr std::string_view kInlineJs = "/*INLINE_JS*/";
inline constexpr std::string_view kInlineInit = "/*INLINE_INIT*/";
inline constexpr std::string_view kInlineThemeCss = "/*INLINE_THEME_CSS*/";
inline constexpr std::string_view kHtmlAttr = "__VELKO_HTML_ATTR__";
inline constexpr std::string_view kBrandLogoSrc = "__VELKO_BRAND_LOGO_SRC__";
inline constexpr std::string_view kFaviconDataUri = "__VELKO_FAVICON_DATA_URI__";
inline constexpr std::string_view kNewTabJson = "__VELKO_NEWTAB_JSON__";
inline constexpr std::string_view kSettingsJson = "__VELKO_SETTINGS_JSON__";
inline constexpr std::string_view kNewTabUrlVal = "__VELKO_NEWTAB_URL_VAL__";
inline constexpr std::string_view kHistoryJson = "__VELKO_HISTORY_JSON__";
inline constexpr std::string_view kChromeState = "__VELKO_CHROME_STATE__";
}  // namespace placeholder

// Replaces every occurrence of `from` in `text` with `to`. The scan continues after the
// inserted text, so a value that contains the placeholder is not expanded again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Fills placeholders one after the other, in the order given (each everywhere it occurs).
std::string fill_template(std::string_view tpl,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Makes a JSON text safe inside a <script> element: every "<" becomes the six characters
// "\u003c", so no string in the data can close the element. JSON parsers read it back as
// the same text.
std::string escape_data_island(std::string_view json);

// ` data-theme="light"`, ` data-theme="dark"`, or nothing for the system theme (the page
// then follows the system colour scheme).
std::string_view theme_attribute(Theme theme);

// The three statements the chrome page runs before its main script: the internal favicon
// and the two brand logos as string globals. Backslashes in the values are doubled.
std::string chrome_init_assignments(std::string_view favicon_uri, std::string_view logo_dark_uri,
                                    std::string_view logo_light_uri);

// The rule the chrome and HUD pages end their style sheet with to name this platform's
// interface font first (their `--ui-font`); empty where the sheets' own list already does.
std::string_view ui_font_rule();

// The images the chrome page needs at start-up.
struct ChromeImages {
  std::string_view favicon;
  std::string_view logo_dark;
  std::string_view logo_light;
};

// Assembles the chrome page from its template, CSS and script for the given theme.
std::string assemble_chrome_page(Theme theme, const ChromeImages& images);
// The same with the process's own images (computed on first use).
std::string assemble_chrome_page(Theme theme);

// Assembles the HUD page from its template, CSS and script.
std::string assemble_hud_page();

// The template of an internal page (`name`: its file, "newtab.html" and the like) with the
// internal pages' shared theme colours inlined; made once per name and kept for the
// process. Empty for a file that is not embedded.
std::string_view internal_page_template(std::string_view name);

// The assembled chrome page with the messages it starts from (`messages_json`: a JSON array
// of what the shell would send it) filled into its state island.
std::string chrome_page_with_state(std::string_view page, std::string_view messages_json);

}  // namespace velko::ui
