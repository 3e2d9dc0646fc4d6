/*
 * Checks the text helpers behind the internal pages against literal tables, then searches the
 * assembled pages for exact fragments. The expected pieces of a page come from the embedded
 * resources and from the helpers checked before, so the page tests are about filling and
 * placement. Positions are compared as well as presence, because later style rules override
 * earlier ones and scripts run in document order. Pages that are kept between calls are also
 * compared by address.
 */
#include "ui/pages.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "ui/resources.h"

namespace velko::ui {
namespace {

size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  // The search resumes after each match, so overlapping matches count once. The needle must not be
  // empty: an empty one matches at the same position forever.
  for (size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + needle.size())) ++n;
  return n;
}

TEST(ReplaceAll, EveryOccurrenceOnceWithoutReexpanding) {
  // In the last row the match at 0 consumes two letters and the search resumes at 2, where a
  // single "a" is left over, hence "ba".
  const std::tuple<std::string_view, std::string_view, std::string_view, std::string_view> cases[] = {
      {"a_X_b_X_", "_X_", "-", "a-b-"},
      {"XX", "X", "XX", "XXXX"},  // inserted text is not scanned again
      {"none here", "Q", "z", "none here"},
      {"", "a", "b", ""},
      {"abc", "", "z", "abc"},  // an empty pattern changes nothing
      {"aaa", "aa", "b", "ba"},
  };
  for (auto [text, from, to, want] : cases) EXPECT_EQ(replace_all(text, from, to), want) << text << " " << from;
}

TEST(FillTemplate, AppliesValuesInOrder) {
  // The first value introduces the second placeholder, which the second step then fills.
  EXPECT_EQ(fill_template("[A]", {{"A", "B B"}, {"B", "c"}}), "[c c]");
  // B is looked up while the text is still "[A]" and finds nothing; the B that A then brings in
  // has no later step to fill it.
  EXPECT_EQ(fill_template("[A]", {{"B", "c"}, {"A", "B"}}), "[B]");
}

TEST(DataIsland, EveryLessThanBecomesAnEscapeThatParsesBack) {
  const std::string json = R"({"entries":[{"title":"</script><script>alert(1)</script>","url":"a<b"}]})";
  const std::string safe = escape_data_island(json);
  EXPECT_EQ(safe.find('<'), std::string::npos);
  // Three come from the script tags in the title and one from "a<b".
  EXPECT_EQ(count(safe, "\\u003c"), 4u);
  auto parsed = json::parse(safe);
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  const json::Value* entries = parsed->find("entries");
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries->items.at(0).find("title")->text, "</script><script>alert(1)</script>");
  EXPECT_EQ(entries->items.at(0).find("url")->text, "a<b");
  // Only "<" can begin the closing tag that ends a script element, so ">" and "&" stay as they
  // are.
  EXPECT_EQ(escape_data_island(R"({"a":">&"})"), R"({"a":">&"})");
}

TEST(ThemeAttribute, ByTheme) {
  // The leading space belongs to the value, since the template puts the placeholder directly after
  // lang="hu". System adds nothing at all, not even the space.
  EXPECT_EQ(theme_attribute(Theme::Light), " data-theme=\"light\"");
  EXPECT_EQ(theme_attribute(Theme::Dark), " data-theme=\"dark\"");
  EXPECT_EQ(theme_attribute(Theme::System), "");
}

TEST(InitAssignments, ThreeQuotedStatementsWithBackslashesDoubled) {
  // The middle argument holds one backslash. The output has two, which a script engine reads back
  // as one.
  EXPECT_EQ(chrome_init_assignments("data:f", "data:d\\x", "data:l"),
            "window.__VELKO_INTERNAL_FAVICON__ = \"data:f\";\n"
            "window.__VELKO_BRAND_LOGO_DARK__ = \"data:d\\\\x\";\n"
            "window.__VELKO_BRAND_LOGO_LIGHT__ = \"data:l\";\n");
}

const ChromeImages kImages{"data:image/png;base64,FAV", "data:image/png;base64,DARK", "data:image/png;base64,LIGHT"};

TEST(ChromePage, HtmlTagCarriesTheThemeAttribute) {
  const std::pair<Theme, std::string_view> cases[] = {
      {Theme::Light, "<html lang=\"hu\" data-theme=\"light\">"},
      {Theme::Dark, "<html lang=\"hu\" data-theme=\"dark\">"},
      {Theme::System, "<html lang=\"hu\">"},
  };
  for (auto [theme, tag] : cases) {
    const std::string page = assemble_chrome_page(theme, kImages);
    EXPECT_NE(page.find(tag), std::string::npos) << tag;
    // Only the text of the html tag is cut out, because data-theme may also appear elsewhere in
    // the page, for instance in style selectors.
    const std::string html_tag =
        page.substr(page.find("<html"), page.find('>', page.find("<html")) - page.find("<html"));
    // Both sides are bools: the attribute has to be missing for System and present for the other
    // two themes.
    EXPECT_EQ(html_tag.find("data-theme") == std::string::npos, theme == Theme::System) << html_tag;
  }
}

TEST(ChromePage, EveryPlaceholderIsFilledInOrder) {
  const std::string page = assemble_chrome_page(Theme::Dark, kImages);
  for (std::string_view ph : {placeholder::kInlineCss, placeholder::kInlineJs, placeholder::kInlineInit,
                              placeholder::kHtmlAttr, placeholder::kBrandLogoSrc}) {
    EXPECT_EQ(page.find(ph), std::string::npos) << ph;
  }
  const size_t css = page.find(resource_or_empty(res::kChromeCss));
  // The expected block is built by the helper from the same three images, so this checks where it
  // lands; its wording is pinned in the InitAssignments test.
  const size_t init = page.find(chrome_init_assignments(kImages.favicon, kImages.logo_dark, kImages.logo_light));
  const size_t js = page.find(resource_or_empty(res::kChromeJs));
  ASSERT_NE(css, std::string::npos);
  ASSERT_NE(init, std::string::npos);
  ASSERT_NE(js, std::string::npos);
  // The globals are set in an earlier script element than the one that reads them.
  EXPECT_LT(css, init);
  EXPECT_LT(init, js);
  EXPECT_NE(page.substr(init, js - init).find("</script>"), std::string::npos);
  // The further parts follow in their order, each after the main stylesheet and script.
  size_t last_css = css, last_js = js;
  for (std::string_view part : res::kChromeParts) {
    const size_t part_css = page.find(resource_or_empty(std::string(part) + ".css"));
    const size_t part_js = page.find(resource_or_empty(std::string(part) + ".js"));
    ASSERT_NE(part_css, std::string::npos) << part;
    ASSERT_NE(part_js, std::string::npos) << part;
    EXPECT_LT(last_css, part_css) << part;
    // All styles come before the first of these scripts, the further parts' sheets included.
    EXPECT_LT(part_css, init) << part;
    EXPECT_LT(last_js, part_js) << part;
    last_css = part_css;
    last_js = part_js;
  }
  EXPECT_NE(page.find("class=\"brand-img\" src=\"data:image/png;base64,DARK\""), std::string::npos);
  EXPECT_NE(page.find("<title>VELKO</title>"), std::string::npos);
  // default-src 'none' blocks whatever is not listed. The inline permissions are needed because
  // the page carries its CSS and scripts in itself, and data: because its logos are data URIs.
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                      "img-src data: velko:;\""),
            std::string::npos);
}

TEST(ChromePage, WithTheProcessImages) {
  const std::string page = assemble_chrome_page(Theme::System);
  // iVBOR is how the PNG signature begins in base64, so this shows a real image without fixing its
  // content.
  EXPECT_NE(page.find("window.__VELKO_BRAND_LOGO_LIGHT__ = \"data:image/png;base64,iVBOR"), std::string::npos);
  EXPECT_NE(page.find("src=\"data:image/png;base64,iVBOR"), std::string::npos);
}

TEST(ChromePage, TemplateIsAValidPageEvenUnfilled) {
  // The inline placeholders sit in comment syntax.
  std::string_view html = resource_or_empty(res::kChromeHtml);
  EXPECT_NE(html.find("<style>/*INLINE_CSS*/</style>"), std::string_view::npos);
  EXPECT_NE(html.find("<script>/*INLINE_INIT*/</script>"), std::string_view::npos);
  EXPECT_NE(html.find("<script>/*INLINE_JS*/</script>"), std::string_view::npos);
  // There is no space before the placeholder; theme_attribute supplies it when there is something
  // to add.
  EXPECT_NE(html.find("<html lang=\"hu\"__VELKO_HTML_ATTR__>"), std::string_view::npos);
  EXPECT_LT(html.find("/*INLINE_INIT*/"), html.find("/*INLINE_JS*/"));
}

TEST(HudPage, CssAndScriptInlinedNoThemeNoImages) {
  const std::string page = assemble_hud_page();
  EXPECT_EQ(page.find(placeholder::kInlineCss), std::string::npos);
  EXPECT_EQ(page.find(placeholder::kInlineJs), std::string::npos);
  EXPECT_LT(page.find(resource_or_empty(res::kHudCss)), page.find(resource_or_empty(res::kHudJs)));
  EXPECT_NE(page.find("<title>VELKO HUD</title>"), std::string::npos);
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline';\""),
            std::string::npos);
  // Without an img-src entry, default-src 'none' applies to images too, so the HUD page cannot
  // load any.
  EXPECT_EQ(page.find("img-src"), std::string::npos);
  EXPECT_EQ(page.find("data-theme"), std::string::npos);
  EXPECT_NE(page.find("<html lang=\"hu\">"), std::string::npos);
}

// The interface font: the sheets name the Windows faces first; elsewhere the pages end their
// style with a rule that puts the system font first, after (so over) the sheets' own.
TEST(UiFont, TheSystemFontFirstWhereTheWindowsFacesAreMissing) {
  const std::string windows_first = "--ui-font: \"Segoe UI Variable Text\"";
  for (const std::string& page : {assemble_chrome_page(Theme::Dark), assemble_hud_page()}) {
    const size_t own = page.find(windows_first);
    ASSERT_NE(own, std::string::npos);
    const size_t style_end = page.find("</style>", own);
    ASSERT_NE(style_end, std::string::npos);
#ifdef _WIN32
    EXPECT_TRUE(ui_font_rule().empty());
    EXPECT_EQ(page.find("--ui-font: system-ui"), std::string::npos);
#else
    // The search starts at the sheet's own declaration, so a hit lies after it; among equal
    // declarations the later one wins.
    const size_t rule = page.find("--ui-font: system-ui", own);
    EXPECT_NE(rule, std::string::npos);
    EXPECT_LT(rule, style_end);
    // The sheets' own font lists stand before rule and cannot match here.
    EXPECT_EQ(page.find("Segoe", rule), std::string::npos) << "the rule names no Windows face";
#endif
  }
}

// Every internal page carries the shared colours of both themes once, inside its own style
// element and before its own rules, which use them; the same text is handed out each time.
TEST(InternalPageTemplate, TheSharedThemeInlinedIntoEachPage) {
  const std::string_view theme = resource_or_empty(res::kInternalThemeCss);
  // Besides showing that the right sheet was loaded, this guarantees a non-empty needle for count.
  ASSERT_NE(theme.find("--bg:"), std::string_view::npos);
  for (std::string_view name : {"newtab.html", "history.html", "settings.html", "certificate_error.html"}) {
    SCOPED_TRACE(name);
    const std::string_view page = internal_page_template(name);
    EXPECT_EQ(page.find(placeholder::kInlineThemeCss), std::string_view::npos);
    EXPECT_EQ(count(page, theme), 1u);
    const size_t style = page.find("<style>");
    ASSERT_NE(style, std::string_view::npos);
    // The theme starts 8 characters after the tag does: seven for "<style>" and one for the line
    // break.
    EXPECT_EQ(page.find(theme), style + std::string_view("<style>\n").size());
    EXPECT_NE(page.find("var(--bg)"), std::string_view::npos);
    // The size adds up only if the placeholder was swapped for the theme and nothing else was
    // added or lost.
    EXPECT_EQ(page.size(), resource_or_empty(name).size() - placeholder::kInlineThemeCss.size() + theme.size());
    // Equal data pointers mean the filled page is stored, so the returned view does not depend on
    // a temporary.
    EXPECT_EQ(internal_page_template(name).data(), page.data());
  }
  // Only internal pages have a template here; other names give an empty view, not an error.
  EXPECT_TRUE(internal_page_template("chrome.html").empty());
  EXPECT_TRUE(internal_page_template("missing.html").empty());
}

}  // namespace
}  // namespace velko::ui
