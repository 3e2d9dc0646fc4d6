#include "ui/pages.h"

#include <map>

#include "ui/images.h"
#include "ui/resources.h"

namespace velko::ui {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(text);
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

std::string fill_template(std::string_view tpl,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(tpl);
  for (const auto& [from, to] : values) out = replace_all(out, from, to);
  return out;
}

std::string escape_data_island(std::string_view json) { return replace_all(json, "<", "\\u003c"); }

std::string_view theme_attribute(Theme theme) {
  switch (theme) {
    case Theme::Light: return " data-theme=\"light\"";
    case Theme::Dark: return " data-theme=\"dark\"";
    case Theme::System: break;
  }
  return "";
}

std::string chrome_init_assignments(std::string_view favicon_uri, std::string_view logo_dark_uri,
                                    std::string_view logo_light_uri) {
  // The values sit between double quotes in a script; data URIs hold neither quotes nor
  // line breaks, but a backslash would start an escape, so it is doubled.
  auto quoted = [](std::string_view v) { return "\"" + replace_all(v, "\\", "\\\\") + "\""; };
  std::string out;
  out += "window.__VELKO_INTERNAL_FAVICON__ = " + quoted(favicon_uri) + ";\n";
  out += "window.__VELKO_BRAND_LOGO_DARK__ = " + quoted(logo_dark_uri) + ";\n";
  out += "window.__VELKO_BRAND_LOGO_LIGHT__ = " + quoted(logo_light_uri) + ";\n";
  return out;
}

std::string_view ui_font_rule() {
#ifdef _WIN32
  return "";
#else
  // Outside Windows its faces are missing: each one named before the system font costs the
  // renderer a font look-up, for every size and weight, before its first frame.
  return "\n:root { --ui-font: system-ui, \"Noto Sans\", \"DejaVu Sans\", sans-serif; }\n";
#endif
}

std::string assemble_chrome_page(Theme theme, const ChromeImages& images) {
  // The order matters: the CSS and script are inserted before the attribute and logo
  // placeholders are filled, so those are replaced wherever the inlined texts use them too.
  std::string css(resource_or_empty(res::kChromeCss));
  std::string js(resource_or_empty(res::kChromeJs));
  for (std::string_view part : res::kChromeParts) {
    css += '\n';
    css += resource_or_empty(std::string(part) + ".css");
    js += '\n';
    js += resource_or_empty(std::string(part) + ".js");
  }
  css += ui_font_rule();
  std::string page = replace_all(resource_or_empty(res::kChromeHtml), placeholder::kInlineCss, css);
  page = replace_all(page, placeholder::kInlineInit,
                     chrome_init_assignments(images.favicon, images.logo_dark, images.logo_light));
  page = replace_all(page, placeholder::kInlineJs, js);
  page = replace_all(page, placeholder::kHtmlAttr, theme_attribute(theme));
  page = replace_all(page, placeholder::kBrandLogoSrc, images.logo_dark);
  return page;
}

std::string assemble_chrome_page(Theme theme) {
  return assemble_chrome_page(
      theme, ChromeImages{favicon_data_uri(), brand_logo_dark_data_uri(), brand_logo_light_data_uri()});
}

std::string chrome_page_with_state(std::string_view page, std::string_view messages_json) {
  return replace_all(page, placeholder::kChromeState, escape_data_island(messages_json));
}

std::string assemble_hud_page() {
  std::string page = replace_all(resource_or_empty(res::kHudHtml), placeholder::kInlineCss,
                                 std::string(resource_or_empty(res::kHudCss)) + std::string(ui_font_rule()));
  return replace_all(page, placeholder::kInlineJs, resource_or_empty(res::kHudJs));
}

std::string_view internal_page_template(std::string_view name) {
  static const auto* const templates = [] {
    auto* out = new std::map<std::string, std::string, std::less<>>;
    for (std::string_view page : {"newtab.html", "history.html", "settings.html", "certificate_error.html"}) {
      out->emplace(page, replace_all(resource_or_empty(page), placeholder::kInlineThemeCss,
                                     resource_or_empty(res::kInternalThemeCss)));
    }
    return out;
  }();
  auto it = templates->find(name);
  return it == templates->end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace velko::ui
