/*
 * Pins down the shell's decision functions with fixed inputs and exact expected outputs: view
 * geometry, stacking plans, browser arguments, init scripts, internal URL routing, page serving
 * and navigation rules. Most tests walk a table of cases and put the row's name or URL into the
 * failure output, so a new rule usually means a new row. The serving tests share one fixture,
 * whose settings cell holds JSON text that the page sources point to; changing the cell changes
 * what later requests return. URL recognition comes in several strengths (routing, internal URL,
 * internal document), and the serving and navigation tables depend on the differences between
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "shell/browser_args.h"
#include "shell/content_init_script.h"
#include "shell/internal_pages.h"
#include "shell/layout.h"
#include "shell/navigation_policy.h"
#include "shell/stacking.h"
#include "ui/pages.h"

namespace velko {
namespace {

// ---- layout ----

struct LayoutCase {
  const char* name;
  // Filled by position, so the order matters: window size, scale, then five flags that the rows
  // show to be bar on, overlay open, full screen, new tab active and update on offer.
  LayoutInput in;
  int strip;
  Rect chrome;
  bool chrome_visible;
  Rect content;
  Rect hud;
  bool hud_visible;
};

// Sizes are clamped to the window instead of going negative. At 300 pixels wide the HUD's x would
// be 300 - 12 - 360 = -72, so it becomes 0 and the width shrinks to 300. At 50 pixels high the
// strip shrinks from 112 to 50, the content gets height 0, and the HUD gets y 0 and height 50.
TEST(Layout, Table) {
  // Lengths are scaled one by one before they are combined. At scale 1.5 the strip is 112 * 1.5 =
  // 168 with the bar and 84 * 1.5 = 126 without it, the HUD is 540 by 330 and its margin 18. That
  // puts the HUD at x 1920 - 18 - 540 = 1362 and y 1080 - 18 - 330 = 732.
  const LayoutCase cases[] = {
      {"bar on, scale 1.5",
       {{1920, 1080}, 1.5, true, false, false, true, false},
       168,
       {0, 0, 1920, 168},
       true,
       {0, 168, 1920, 912},
       {1920 - 18 - 540, 1080 - 18 - 330, 540, 330},
       true},
      {"bar off, scale 1.5",
       {{1920, 1080}, 1.5, false, false, false, false, false},
       126,
       {0, 0, 1920, 126},
       true,
       {0, 126, 1920, 954},
       {1362, 732, 540, 330},
       false},
      {"narrow window: HUD as wide as the window at x 0",
       {{300, 800}, 1.0, true, false, false, true, false},
       112,
       {0, 0, 300, 112},
       true,
       {0, 112, 300, 688},
       {0, 800 - 12 - 220, 300, 220},
       true},
      {"overlay open: chrome covers everything, HUD hidden even on the new tab",
       {{1000, 700}, 1.0, true, true, false, true, true},
       112,
       {0, 0, 1000, 700},
       true,
       {0, 112, 1000, 588},
       {628, 468, 360, 220},
       false},
      {"update offer shows the HUD on a web page",
       {{1000, 700}, 1.0, true, false, false, false, true},
       112,
       {0, 0, 1000, 112},
       true,
       {0, 112, 1000, 588},
       {628, 468, 360, 220},
       true},
      {"window lower than the strip",
       {{800, 50}, 1.0, true, false, false, false, false},
       50,
       {0, 0, 800, 50},
       true,
       {0, 50, 800, 0},
       {428, 0, 360, 50},
       false},
      {"scale 1.25 rounds half away from zero (84*1.25=105, 112*1.25=140, 12*1.25=15)",
       {{2000, 1000}, 1.25, true, false, false, true, false},
       140,
       {0, 0, 2000, 140},
       true,
       {0, 140, 2000, 860},
       {2000 - 15 - 450, 1000 - 15 - 275, 450, 275},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = compute_layout(c.in);
    EXPECT_EQ(r.strip_height, c.strip);
    EXPECT_EQ(r.chrome.bounds, c.chrome);
    EXPECT_EQ(r.chrome.visible, c.chrome_visible);
    EXPECT_EQ(r.content.bounds, c.content);
    // Not a column of the table: the content stays visible in each row, even under an open overlay
    // and at height 0 in the 50 pixel window.
    EXPECT_TRUE(r.content.visible);
    // Bounds are compared for hidden HUDs too, so the layout has to compute the rectangle whether
    // or not the HUD is shown.
    EXPECT_EQ(r.hud.bounds, c.hud);
    EXPECT_EQ(r.hud.visible, c.hud_visible);
  }
}

// With all five flags set, full screen must win over the overlay, the new tab and the update
// offer, each of which would otherwise affect the chrome or the HUD. The bounds of the two hidden
// views are left open.
TEST(Layout, FullScreenShowsOnlyTheContent) {
  auto r = compute_layout({{1600, 900}, 2.0, true, true, true, true, true});
  EXPECT_EQ(r.content, (ViewPlacement{{0, 0, 1600, 900}, true}));
  EXPECT_FALSE(r.chrome.visible);
  EXPECT_FALSE(r.hud.visible);
}

// A negative scale gives 0, not -5, so a bad scale cannot produce a negative length. Halves go up:
// 0.5 * 5 = 2.5 becomes 3.
TEST(Layout, ScaledLengthRounding) {
  EXPECT_EQ(scaled_length(1.5, 112), 168);
  EXPECT_EQ(scaled_length(1.5, 84), 126);
  EXPECT_EQ(scaled_length(0.5, 5), 3);  // 2.5 rounds away from zero
  EXPECT_EQ(scaled_length(-1.0, 5), 0);
}

// ---- stacking ----

TEST(Stacking, NormalPassLowersContentThenRaisesChromeThenHud) {
  using A = StackStep::Action;
  // children: 0 content, 1 chrome, 2 content, 3 hud
  EXPECT_EQ(plan_normal_stacking(4, 1, 3),
            (std::vector<StackStep>{{0, A::Lower}, {2, A::Lower}, {1, A::Raise}, {3, A::Raise}}));
  // no HUD
  EXPECT_EQ(plan_normal_stacking(3, 0, std::nullopt),
            (std::vector<StackStep>{{1, A::Lower}, {2, A::Lower}, {0, A::Raise}}));
  // no chrome: content still lowered, nothing raised
  EXPECT_EQ(plan_normal_stacking(2, std::nullopt, std::nullopt),
            (std::vector<StackStep>{{0, A::Lower}, {1, A::Lower}}));
}

// The plan gets only the chrome and active indexes, so the HUD at index 1 is lowered like an
// ordinary child. The vectors are compared in order: the raise of child 3 has to come last, after
// the others have gone down.
TEST(Stacking, FullScreenPassPutsChromeDownAndActiveOnTop) {
  using A = StackStep::Action;
  // children: 0 chrome, 1 hud, 2 content, 3 active content
  EXPECT_EQ(plan_fullscreen_stacking(4, 0, 3),
            (std::vector<StackStep>{{0, A::Lower}, {1, A::Lower}, {2, A::Lower}, {3, A::Raise}}));
}

// ---- browser arguments, init script ----

TEST(BrowserArguments, HardwareAccelerationSwitch) {
  // The whole string is compared, so the order of the features counts as well as their presence.
  // Turning acceleration off only appends the two GPU switches to the same prefix.
  EXPECT_EQ(browser_arguments(true), "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_EQ(browser_arguments(true).size(), 62u);
  EXPECT_EQ(browser_arguments(false),
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu --disable-gpu-compositing");
  // Neither variant may carry an autoplay or proxy switch; a search for the bare word also catches
  // longer switch names that contain it.
  for (bool hw : {true, false}) {
    EXPECT_EQ(browser_arguments(hw).find("autoplay"), std::string::npos);
    EXPECT_EQ(browser_arguments(hw).find("proxy"), std::string::npos);
  }
  // Only the length is pinned, so an edit to the user agent that changes its length has to be
  // repeated here.
  EXPECT_EQ(kContentUserAgent.size(), 137u);
}

// The output is split in two: the tab id, the cosmetic flag and the reader flag go with the key
// and cosmetic scripts into one part, while the cookie flag goes with the cookie script into the
// other. Flags come before the scripts, so they are already set when a script reads them. Parts
// are joined by a newline, with none at the end.
TEST(ContentInitScript, FlagLinesThenTheThreeScripts) {
  Settings s = new_settings("");
  // The blocker setting is what drives the cosmetic flag: false here must come out as
  // __VELKO_COSMETIC_ON__=false.
  s.blocker_enabled = false;
  s.block_all_cookies = true;
  s.reader_side_button_enabled = false;
  const ContentScripts scripts{"/*keys*/", "/*cosmetic*/", "/*cookies*/"};
  const InitScripts out = content_init_scripts(17, s, scripts);
  EXPECT_EQ(out.own,
            "window.__VELKO_TAB_ID=17;\n"
            "window.__VELKO_COSMETIC_ON__=false;\n"
            "window.__VELKO_READER_SIDE_BUTTON__=false;\n"
            "/*keys*/\n/*cosmetic*/");
  EXPECT_EQ(out.page, "window.__VELKO_BLOCK_COOKIES__=true;\n/*cookies*/");
}

// ---- internal routing ----

TEST(InternalRouting, HostAndPathForms) {
  struct Case {
    const char* url;
    InternalRoute route;
  };
  // The host is looked at first: newtab, settings and history decide alone, bare or as
  // velko.<name>, whatever the path says. Otherwise the first non-empty path segment decides, so
  // //history still finds the history page. An empty path means the new tab on localhost but
  // NotFound on velko.other. User info and port play no part.
  const Case cases[] = {
      {"velko://localhost/newtab/", InternalRoute::NewTab},
      {"http://velko.localhost/newtab/", InternalRoute::NewTab},
      {"velko://newtab/", InternalRoute::NewTab},
      {"http://velko.newtab/", InternalRoute::NewTab},
      {"velko://NEWTAB", InternalRoute::NewTab},  // hosts are lower-cased
      {"velko://localhost", InternalRoute::NewTab},
      {"http://velko.localhost/", InternalRoute::NewTab},
      {"velko://localhost/NewTab", InternalRoute::NotFound},  // path segments are exact
      {"velko://localhost/settings/", InternalRoute::Settings},
      {"velko://localhost/settings/deeper?x=1#y", InternalRoute::Settings},
      {"http://velko.settings/anything", InternalRoute::Settings},  // the host wins over the path
      {"velko://settings", InternalRoute::Settings},
      {"velko://localhost/history/", InternalRoute::History},
      {"velko://history/", InternalRoute::History},
      {"http://velko.history/", InternalRoute::History},
      {"velko://localhost//history", InternalRoute::History},  // first non-empty segment
      {"velko://localhost/favicon.png", InternalRoute::Favicon},
      {"velko://newtab/favicon.png", InternalRoute::NewTab},
      {"http://velko.other/favicon.png", InternalRoute::Favicon},
      {"http://velko.other/", InternalRoute::NotFound},
      {"velko://localhost/other", InternalRoute::NotFound},
      {"http://user@velko.localhost:8080/history", InternalRoute::History},
      {"velko:", InternalRoute::NotFound},
      {"not a url", InternalRoute::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(route_internal_url(c.url), c.route);
  }
}

TEST(InternalRouting, DocumentAndUrlTests) {
  EXPECT_TRUE(is_internal_document("velko://localhost/settings/"));
  EXPECT_TRUE(is_internal_document("VELKO://History/"));
  EXPECT_FALSE(is_internal_document("http://velko.localhost/settings/"));  // any local server answers there
  EXPECT_FALSE(is_internal_document("velko://evil/"));
  EXPECT_FALSE(is_internal_document("https://example.com/velko://localhost/"));
}

TEST(InternalRouting, InternalMeansTheFourHostsOfEachFormAndNothingElse) {
  const struct {
    const char* url;
    bool internal;
  } cases[] = {
      {"velko://localhost/settings/", true},
      {"velko://newtab", true},
      {"VELKO://History/x", true},
      {"velko://settings/", true},
      {"http://velko.settings/", true},
      {"HTTPS://Velko.Localhost/newtab", true},
      {"http://velko.history:8080/x?y#z", true},
      {"http://velko.newtab/", true},
      {"  http://velko.localhost/  ", true},
      {"http://velko%2Esettings/", true},  // the host as the engine reads it
      // A real site whose name only begins like ours is a site like any other.
      {"http://velko.hu/", false},
      {"https://velko.example/form", false},
      {"http://velko.settings.hu/", false},
      {"http://velko.localhost.example/", false},
      {"http://evil.velko.settings/", false},
      {"http://velko./", false},
      {"http://velko/", false},
      {"velko://anything/x", false},
      {"velko://velko.settings/", false},
      {"ftp://velko.settings/", false},
      {"https://example.com/?q=velko.settings", false},
      {"https://velkoshop.example/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_internal_url(c.url), c.internal) << c.url;
  // This check takes a bare host without scheme or port and ignores letter case.
  for (const char* host : {"velko.localhost", "VELKO.NEWTAB", "velko.settings", "velko.History"}) {
    EXPECT_TRUE(is_internal_alias_host(host)) << host;
  }
  // Near misses on both ends: a missing or unknown second label, an extra leading letter and an
  // extra trailing label. A prefix or suffix comparison would let some of them through.
  for (const char* host : {"velko.hu", "velko.example", "velko.", "velko", "xvelko.settings", "velko.settings.hu"}) {
    EXPECT_FALSE(is_internal_alias_host(host)) << host;
  }
}

// ---- serving ----

struct Served {
  // Holds the settings as serialized text, not as an object, which lets tests put in text that
  // does not parse.
  SettingsSnapshotCell cell{settings_snapshot_json(new_settings("/dl"))};
  // The result keeps a pointer to this object's cell, so the Served must outlive it. In return, a
  // test can fetch the sources once and still see later cell.set calls.
  InternalPageSources sources() {
    InternalPageSources s;
    s.newtab_template =
        "<link href=\"__VELKO_FAVICON_DATA_URI__\"><script id=velko-nt-data>__VELKO_NEWTAB_JSON__</script>";
    s.settings_template =
        "<script id=velko-settings-data>__VELKO_SETTINGS_JSON__</script><script>window.__VELKO_NEW_TAB_URL__="
        "'__VELKO_NEWTAB_URL_VAL__'</script>__VELKO_FAVICON_DATA_URI__";
    s.history_template = "<script id=velko-history-data>__VELKO_HISTORY_JSON__</script>";
    // The length is given explicitly because the literal contains NUL bytes; without it the view
    // would end at the first one and lose the last two of the ten bytes.
    s.favicon_png = std::string_view("\x89PNG\r\n\x1a\n\0\0", 10);
    s.favicon_data_uri = "data:image/png;base64,AAAA";
    s.logo_data_uri = "data:image/png;base64,LOGO";
    s.settings = &cell;
    return s;
  }
};

// Names are compared exactly, including case, and the first match wins. The marker value keeps a
// missing header apart from one that is present but empty.
std::string header(const InternalResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

TEST(InternalServing, PagesFaviconAndNotFound) {
  Served served;
  auto src = served.sources();

  // No initiator is given here, which counts as a request from the browser itself and is answered.
  auto settings = serve_internal_request({"velko://localhost/settings/", std::nullopt}, src);
  EXPECT_EQ(settings.status, 200);
  EXPECT_EQ(settings.content_type, "text/html; charset=utf-8");
  EXPECT_NE(settings.body.find("\"downloads_directory\":\"/dl\""), std::string::npos);
  EXPECT_NE(settings.body.find("window.__VELKO_NEW_TAB_URL__='velko://localhost/newtab/'"), std::string::npos);
  EXPECT_NE(settings.body.find("data:image/png;base64,AAAA"), std::string::npos);

  auto newtab = serve_internal_request({"http://velko.newtab/", std::nullopt}, src);
  EXPECT_EQ(newtab.status, 200);
  // The whole body is compared, so leftover placeholders or extra JSON members would show. The
  // request used the http alias, yet it gets the same page that the velko form names.
  EXPECT_EQ(newtab.body,
            "<link href=\"data:image/png;base64,AAAA\"><script id=velko-nt-data>{\"shortcuts\":[],\"search_template\":"
            "\"https://search.brave.com/search?q={query}\",\"logo_data_uri\":\"data:image/png;base64,LOGO\"}</script>");

  auto favicon = serve_internal_request({"velko://history/favicon.png", std::nullopt}, src);
  EXPECT_EQ(favicon.status, 200);  // the host rule wins: history page
  // The variable is reused, so the header loop at the end checks the real icon response and not
  // the history page fetched just before.
  favicon = serve_internal_request({"velko://localhost/favicon.png", std::nullopt}, src);
  EXPECT_EQ(favicon.status, 200);
  EXPECT_EQ(favicon.content_type, "image/png");
  EXPECT_EQ(favicon.body, std::string(src.favicon_png));

  auto missing = serve_internal_request({"velko://localhost/NewTab", std::nullopt}, src);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(missing.body, "VELKO: ismeretlen belso URL");

  // Successes and the 404 must both forbid caching and carry no cross-origin permission. Two
  // spellings of that header are tried because header() is case-sensitive.
  for (const auto* r : {&settings, &newtab, &favicon, &missing}) {
    EXPECT_EQ(header(*r, "cache-control"), "no-store");
    EXPECT_EQ(header(*r, "Access-Control-Allow-Origin"), "<absent>");
    EXPECT_EQ(header(*r, "access-control-allow-origin"), "<absent>");
  }
}

// Broken snapshot text costs only the custom search template: the page is still built, with the
// built-in one. The second half sets a different template, since the default equals the fallback
// and could not show that the snapshot is read.
TEST(InternalServing, SearchTemplateFallsBackWhenSnapshotDoesNotParse) {
  Served served;
  served.cell.set("{broken");
  auto r = serve_internal_request({"velko://localhost/newtab/", std::nullopt}, served.sources());
  EXPECT_NE(r.body.find("\"search_template\":\"https://search.brave.com/search?q={query}\""), std::string::npos);
  Settings custom = new_settings("");
  custom.search_template = "https://find.example/?q={query}";
  served.cell.set(settings_snapshot_json(custom));
  r = serve_internal_request({"velko://localhost/newtab/", std::nullopt}, served.sources());
  EXPECT_NE(r.body.find("\"search_template\":\"https://find.example/?q={query}\""), std::string::npos);
}

TEST(InternalServing, EveryPageIsDrawnInTheChosenTheme) {
  Served served;
  auto src = served.sources();
  // The placeholder touches the preceding attribute, so its replacement has to bring its own
  // leading space. For the system theme it is replaced by nothing, which leaves no stray space
  // before the bracket.
  src.newtab_template = "<html lang=\"hu\"__VELKO_HTML_ATTR__>";
  src.settings_template = "<html lang=\"hu\"__VELKO_HTML_ATTR__>";
  src.history_template = "<html lang=\"hu\"__VELKO_HTML_ATTR__>";
  struct Case {
    const char* theme;
    const char* html;
  };
  const Case cases[] = {
      {"light", "<html lang=\"hu\" data-theme=\"light\">"},
      {"dark", "<html lang=\"hu\" data-theme=\"dark\">"},
      {"system", "<html lang=\"hu\">"},
  };
  for (const auto& c : cases) {
    Settings s = new_settings("");
    // The parse result is dereferenced unchecked, so the table may only hold theme names that
    // parse_theme accepts.
    s.theme = *parse_theme(c.theme);
    served.cell.set(settings_snapshot_json(s));
    for (const char* url : {"velko://localhost/newtab/", "velko://localhost/settings/", "http://velko.history/"}) {
      SCOPED_TRACE(std::string(c.theme) + " " + url);
      EXPECT_EQ(serve_internal_request({url, std::nullopt}, src).body, c.html);
    }
  }
  // A snapshot that does not parse leaves the pages to the system scheme.
  served.cell.set("{broken");
  EXPECT_EQ(serve_internal_request({"velko://localhost/settings/", std::nullopt}, src).body, "<html lang=\"hu\">");
}

TEST(InternalServing, SettingsPageLearnsTheFolderDownloadsGoTo) {
  Served served;
  auto src = served.sources();
  src.settings_template = "<script type=application/json>__VELKO_DOWNLOADS_DEFAULT_JSON__</script>";
  const std::string folder = "C:\\Users\\\"Név\"\\Letöltések</script>";
  src.default_downloads_directory = folder;
  auto r = serve_internal_request({"velko://localhost/settings/", std::nullopt}, src);
  EXPECT_EQ(r.body,
            "<script type=application/json>\"C:\\\\Users\\\\\\\"Név\\\"\\\\Letöltések\\u003c/script>\"</script>");
}

// The initiator is judged by the strict document rule, so the http alias is refused here even
// though the same address would be served when the browser opens it.
TEST(InternalServing, OnlyTheBrowserAndInternalPagesGetAnswers) {
  Served served;
  auto src = served.sources();
  struct Case {
    const char* initiator;
    int status;
  };
  const Case cases[] = {
      {"velko://localhost/newtab/", 200},             // an internal page loading its own resources
      {"velko://settings/", 200},         {"", 200},  // no initiating document
      {"https://evil.example/", 404},                 // fetch, frame or image from a web page
      {"http://velko.localhost/", 404},   {"http://127.0.0.1:8080/", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initiator);
    // Wrapping in std::string makes the empty row a present but empty initiator, a different input
    // from std::nullopt that must be answered the same way.
    auto r = serve_internal_request({"velko://localhost/history/", std::string(c.initiator)}, src);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 404) {
      // A refusal has the same body as an unknown path, so the asking page cannot tell whether the
      // address exists.
      EXPECT_EQ(r.body, "VELKO: ismeretlen belso URL");
    }
  }
}

TEST(InternalServing, DataIslandsCannotCloseTheirScript) {
  const std::vector<HistoryEntry> entries = {
      {7, "https://a.example/", "</script><script>alert(1)</script> __VELKO_FAVICON_DATA_URI__", 1700000000}};
  const std::string json = history_data_json(entries);
  EXPECT_EQ(json,
            "{\"entries\":[{\"id\":7,\"url\":\"https://a.example/\",\"title\":\"</script><script>alert(1)</script> "
            "__VELKO_FAVICON_DATA_URI__\",\"visited_at\":1700000000}]}");
  const std::string island = ui::escape_data_island(json);
  EXPECT_EQ(island.find('<'), std::string::npos);
  EXPECT_NE(island.find("\\u003c/script>"), std::string::npos);
}

// ---- navigation policy ----

TEST(NavigationPolicy, InternalPagesOnlyFromTheShellOrInternalPages) {
  using C = NavigationCause;
  struct Case {
    ViewKind view;
    C cause;
    const char* target;
    const char* current;
    bool main_frame;
    bool allowed;
  };
  const Case cases[] = {
      {ViewKind::Content, C::Shell, "http://velko.localhost/settings/", "https://a.example/", true, true},
      {ViewKind::Content, C::Link, "velko://localhost/settings/", "https://a.example/", true, false},
      {ViewKind::Content, C::Link, "http://velko.settings/", "https://a.example/", true, false},
      {ViewKind::Content, C::Form, "http://velko.history/", "https://a.example/", true, false},
      {ViewKind::Content, C::Redirect, "http://velko.localhost/newtab/", "velko://localhost/newtab/", true, false},
      {ViewKind::Content, C::Other, "velko://localhost/history/", "https://a.example/", false, false},  // a frame
      {ViewKind::Content, C::Link, "velko://localhost/history/", "velko://localhost/newtab/", true, true},
      {ViewKind::Content, C::Reload, "velko://localhost/settings/", "velko://localhost/settings/", true, true},
      {ViewKind::Content, C::BackForward, "velko://localhost/newtab/", "https://a.example/", true, true},
      {ViewKind::Content, C::Link, "https://b.example/", "https://a.example/", true, true},
      {ViewKind::Content, C::Redirect, "https://b.example/", "https://a.example/", true, true},
      // Sites named like the alias hosts are ordinary sites: links, forms, redirects work.
      {ViewKind::Content, C::Link, "http://velko.example/b", "http://velko.example/a", true, true},
      {ViewKind::Content, C::Form, "https://velko.hu/search", "https://velko.hu/", true, true},
      {ViewKind::Content, C::Redirect, "http://velko.example/c", "http://velko.example/b", true, true},
      {ViewKind::Content, C::Other, "http://velko.settings.hu/", "https://a.example/", false, true},
      // The velko scheme is the browser's under any host.
      {ViewKind::Content, C::Link, "velko://anything/", "https://a.example/", true, false},
      {ViewKind::Chrome, C::Shell, "data:text/html,chrome", "", true, true},
      {ViewKind::Chrome, C::Link, "https://a.example/", "velko://chrome/", true, false},
      {ViewKind::Hud, C::Form, "https://a.example/", "velko://hud/", true, false},
      {ViewKind::Hud, C::Reload, "velko://hud/", "velko://hud/", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from " + c.current);
    // The fields are given by position, target before current; swapping the two strings would
    // still compile.
    EXPECT_EQ(navigation_allowed({c.view, c.cause, c.target, c.current, c.main_frame}), c.allowed);
  }
}

}  // namespace
}  // namespace velko
