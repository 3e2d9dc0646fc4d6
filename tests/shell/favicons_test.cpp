// Site icons: the host rule, the internal address and letter tile, serving them, and the
// controller keeping and pruning them.
#include "shell/favicons.h"

#include <gtest/gtest.h>

#include "shell/internal_pages.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

// Makes data that looks like a PNG by its signature alone: 8 signature bytes, then fill up to
// size, so the default gives 8 + 56 bytes. The fill character lets a test tell one icon from
// another. size must be at least 8, since the unsigned subtraction would otherwise wrap to a huge
// count.
std::string png_bytes(char fill, size_t size = 64) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.append(size - out.size(), fill);
  return out;
}

// ---- rules ----

TEST(FaviconRules, WhichPagesHaveAHostForAnIcon) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  // No value means the page gets no site icon. The host is brought to one form first, with lower
  // case, no port, no user name and ASCII labels, so that different spellings of a site share one
  // icon.
  const Case cases[] = {
      {"https://www.example.com/a?b#c", "www.example.com"},
      {"http://127.0.0.1:8080/page", "127.0.0.1"},  // the port is not part of the key
      {"HTTPS://Example.COM/", "example.com"},
      {"  https://example.com/  ", "example.com"},
      {"https://user:pw@example.com/", "example.com"},
      {"https://bücher.example/", "xn--bcher-kva.example"},  // the ASCII form the pages see too
      {"https://my_host.lan/", "my_host.lan"},
      {"https://example.com./", std::nullopt},  // a trailing dot is another name
      {"http://[::1]:8080/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"velko://localhost/newtab/", std::nullopt},
      {"http://velko.localhost/newtab/", "velko.localhost"},
      {"data:text/html,x", std::nullopt},
      {"about:blank", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the same assertion line.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(favicon_host(c.url), c.host);
  }
}

TEST(FaviconRules, HostsThatCanNameAnIcon) {
  for (const char* good : {"a", "example.com", "a-b.c_d.e9", "127.0.0.1", "xn--bcher-kva.example"}) {
    EXPECT_TRUE(is_favicon_host(good)) << good;
  }
  // Sits just over the length limit: 254 characters are refused, and substr(1) below leaves 253,
  // which pass.
  const std::string too_long(254, 'a');
  // The check refuses and does not repair: "A.example" fails here although favicon_host turns
  // "Example.COM" into "example.com". A host therefore has to be normalised before it is used as a
  // key.
  for (std::string bad : {"", ".", ".a", "a.", "a..b", "A.example", "a/b", "a%2eb", "a b", "[::1]", "a:80", "a?b",
                          "a\\b", "..", "ü.example"}) {
    EXPECT_FALSE(is_favicon_host(bad)) << bad;
  }
  EXPECT_FALSE(is_favicon_host(too_long));
  EXPECT_TRUE(is_favicon_host(too_long.substr(1)));
}

TEST(FaviconRules, AddressAndRevision) {
  EXPECT_EQ(favicon_url("example.com"), "velko://localhost/favicon/example.com");
  // Revision 0 adds no query, so it gives the same address as leaving the revision out.
  EXPECT_EQ(favicon_url("example.com", 0), "velko://localhost/favicon/example.com");
  EXPECT_EQ(favicon_url("example.com", 3), "velko://localhost/favicon/example.com?v=3");
  // What the address names is what the router serves.
  EXPECT_EQ(route_internal_url(favicon_url("example.com", 3)), InternalRoute::SiteFavicon);
}

TEST(FaviconRules, OnlySmallPngsAreKept) {
  // The second argument is the largest accepted size, inclusive: 100 bytes pass and 101 do not.
  EXPECT_TRUE(is_acceptable_favicon_png(png_bytes('x', 100), 100));
  EXPECT_FALSE(is_acceptable_favicon_png(png_bytes('x', 101), 100));
  EXPECT_FALSE(is_acceptable_favicon_png(std::string("\x89PNG\r\n\x1a\n", 8), 100));  // a signature alone
  EXPECT_FALSE(is_acceptable_favicon_png("GIF89a............", 100));
  EXPECT_FALSE(is_acceptable_favicon_png("<svg onload=alert(1)>", 100));
  EXPECT_FALSE(is_acceptable_favicon_png("", 100));
}

TEST(FaviconRules, LetterTiles) {
  struct Case {
    const char* host;
    const char* letter;
  };
  const Case cases[] = {
      {"example.com", "E"},
      {"www.example.com", "E"},
      {"www", "W"},
      {"127.0.0.1", "1"},
      {"-dash.example", "D"},
      {"_x.example", "X"},
      {"xn--bcher-kva.example", "B"},  // "bücher": the ASCII letters come first
      {"xn--80ak6aa92e.com", "#"},     // no ASCII letter in the first label
      {"www.xn--bcher-kva.example", "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(favicon_letter(c.host), c.letter);
  }
  const std::string svg = letter_tile_svg("www.example.com");
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\""));
  // Matching up to the closing tag pins the whole text to the single letter, with nothing after it
  // in the tile.
  EXPECT_NE(svg.find(">E</text></svg>"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("script"), std::string::npos);
  // Different first letters give different tiles; the same letter the same one.
  EXPECT_NE(letter_tile_svg("alpha.example"), letter_tile_svg("beta.example"));
  EXPECT_EQ(letter_tile_svg("alpha.example"), letter_tile_svg("www.apple.example"));
}

// ---- routing and serving ----

TEST(FaviconServing, PathsThatNameAHost) {
  struct Case {
    const char* path;
    std::optional<std::string> host;
  };
  // The path is taken literally. "a%2Eb" would be a valid host if it were decoded, and
  // "Example.com" if it were lowercased, yet both are refused. Exactly one segment may follow
  // /favicon/, without a trailing slash.
  const Case cases[] = {
      {"/favicon/example.com", "example.com"},
      {"/favicon/127.0.0.1", "127.0.0.1"},
      {"/favicon/", std::nullopt},
      {"/favicon", std::nullopt},
      {"/favicon/example.com/", std::nullopt},
      {"/favicon/example.com/x", std::nullopt},
      {"/favicon/Example.com", std::nullopt},
      {"/favicon/a%2Eb", std::nullopt},
      {"/favicon/..", std::nullopt},
      {"/favicon/%2e%2e", std::nullopt},
      {"//favicon/example.com", std::nullopt},
      {"/favicon.png", std::nullopt},
      {"/favicons/example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(site_favicon_host(c.path), c.host);
  }
}

// Gives the serving tests a real icon store holding one icon, for kept.example. Hosts other than
// that one are either valid names without an icon or names that must be refused.
class FaviconServingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = HistoryStore::open(dir.path() / "history.sqlite");
    // A failed ASSERT in SetUp keeps the test body from running, so the bodies can use the stores
    // without checking them again.
    ASSERT_TRUE(h);
    history = *h;
    // The icons live in the same database file as the history.
    auto f = FaviconStore::open(dir.path() / "history.sqlite");
    ASSERT_TRUE(f);
    favicons = *f;
    ASSERT_TRUE(favicons->put("kept.example", png_bytes('k')));
    sources.favicons = favicons.get();
    // The program's own icon. Its body differs from png_bytes('k'), so a test can tell which of
    // the two was served. The length is 8 signature bytes plus 3.
    sources.favicon_png = std::string_view("\x89PNG\r\n\x1a\nOWN", 11);
  }

  // Members are destroyed in reverse order, so the folder object outlasts the two store pointers,
  // and sources, which holds a bare pointer to the icon store, goes before them.
  TempDir dir;
  std::shared_ptr<HistoryStore> history;
  std::shared_ptr<FaviconStore> favicons;
  InternalPageSources sources;
};

TEST_F(FaviconServingStore, KeptIconLetterTileOrNotFound) {
  struct Case {
    const char* url;
    int status;
    const char* type;
  };
  // A valid host without a kept icon is not an error: it gets status 200 and a drawn tile. The 404
  // is for names that cannot be a host, including the upper-case spelling of one that is kept.
  const Case cases[] = {
      {"velko://localhost/favicon/kept.example", 200, "image/png"},
      {"velko://localhost/favicon/kept.example?v=7", 200, "image/png"},  // the query only defeats caches
      {"http://velko.localhost/favicon/kept.example", 200, "image/png"},
      {"velko://localhost/favicon/other.example", 200, "image/svg+xml"},
      {"velko://localhost/favicon/KEPT.example", 404, "text/plain; charset=utf-8"},
      {"velko://localhost/favicon/x/../kept.example", 200, "image/png"},  // the URL parser resolves dot segments
      {"velko://localhost/favicon/a..b", 404, "text/plain; charset=utf-8"},
      {"velko://localhost/favicon/%5B::1%5D", 404, "text/plain; charset=utf-8"},
      {"velko://localhost/favicon/", 404, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The second field is the initiator; here the request has none, which is accepted.
    auto r = serve_internal_request({c.url, std::nullopt}, sources);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
    if (std::string_view(c.type) == "image/png") {
      EXPECT_EQ(r.body, png_bytes('k'));
    }
    if (std::string_view(c.type) == "image/svg+xml") {
      // The "O" comes from other.example, which shows the tile was drawn for the requested host.
      EXPECT_NE(r.body.find(">O</text>"), std::string::npos) << r.body;
    }
  }
}

TEST_F(FaviconServingStore, WebPagesCannotProbeWhichIconsAreKept) {
  // Which icons exist says which sites were visited: only our own pages may ask.
  for (const char* initiator : {"https://evil.example", "http://velko.localhost", "velko://chrome"}) {
    SCOPED_TRACE(initiator);
    auto r = serve_internal_request({"velko://localhost/favicon/kept.example", std::string(initiator)}, sources);
    EXPECT_EQ(r.status, 404);
  }
  auto r = serve_internal_request({"velko://localhost/favicon/kept.example", "velko://localhost"}, sources);
  EXPECT_EQ(r.status, 200);
}

TEST_F(FaviconServingStore, TheChromeProfileGetsIconsAndNothingElse) {
  struct Case {
    const char* url;
    int status;
    const char* type;
  };
  // A kept icon, a tile and the program's own icon are served, while pages that exist elsewhere,
  // such as the new tab page, answer 404.
  const Case cases[] = {
      {"velko://localhost/favicon/kept.example?v=2", 200, "image/png"},
      {"velko://localhost/favicon/new.example", 200, "image/svg+xml"},
      {"velko://localhost/favicon.png", 200, "image/png"},
      {"velko://localhost/favicon/bad..host", 404, "text/plain; charset=utf-8"},
      {"velko://localhost/newtab/", 404, "text/plain; charset=utf-8"},
      {"velko://localhost/history/", 404, "text/plain; charset=utf-8"},
      {"velko://settings/", 404, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // serve_internal_request refuses this initiator, but serve_ui_request accepts it. The two
    // entry points apply different rules to the same address.
    auto r = serve_ui_request({c.url, std::string("velko://chrome")}, sources);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
  }
  EXPECT_EQ(serve_ui_request({"velko://localhost/favicon.png", std::nullopt}, sources).body,
            std::string(sources.favicon_png));
}

TEST(FaviconServing, WithoutAStoreEveryHostGetsItsTile) {
  // The favicons source is left unset, and the host still gets exactly the tile that
  // letter_tile_svg draws.
  InternalPageSources sources;
  auto r = serve_internal_request({"velko://localhost/favicon/zeta.example", std::nullopt}, sources);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "image/svg+xml");
  EXPECT_EQ(r.body, letter_tile_svg("zeta.example"));
}

// ---- the controller ----

std::optional<std::string> kept(Rig& rig, const char* host) {
  auto r = rig.favicons->get(host);
  EXPECT_TRUE(r);
  return r ? *r : std::nullopt;
}

std::string last_tab_favicon(Rig& rig, size_t index) {
  auto updates = rig.chrome_payloads("tabs.update");
  // The bracketed texts keep a missing message or tab apart from an empty favicon, which is a real
  // value for internal pages.
  if (updates.empty()) return "<no update>";
  const auto& tabs = member(updates.back(), "tabs").items;
  if (index >= tabs.size()) return "<no tab>";
  return member(tabs[index], "favicon").text;
}

TEST(FaviconEvents, ThePageIconIsKeptAndTheTabStripAsksAgain) {
  Rig rig;
  rig.event(event::UrlChanged{0, "https://site.example/a"});
  // No icon has arrived yet, so the address carries no revision.
  EXPECT_EQ(last_tab_favicon(rig, 0), "velko://localhost/favicon/site.example");

  rig.clear_records();
  rig.event(event::IconChanged{0, "https://site.example/a", png_bytes('1')});
  EXPECT_EQ(kept(rig, "site.example"), png_bytes('1'));
  EXPECT_EQ(last_tab_favicon(rig, 0), "velko://localhost/favicon/site.example?v=1");

  // The same icon on the next page of the site changes nothing and sends nothing.
  rig.event(event::UrlChanged{0, "https://site.example/b"});
  rig.clear_records();
  // The bytes are equal to those already kept for the host, so the revision stays at 1.
  rig.event(event::IconChanged{0, "https://site.example/b", png_bytes('1')});
  EXPECT_TRUE(rig.chrome_payloads("tabs.update").empty());

  // A new icon is a new address.
  rig.event(event::IconChanged{0, "https://site.example/b", png_bytes('2')});
  EXPECT_EQ(kept(rig, "site.example"), png_bytes('2'));
  // The revision is 2 and not 3, because the repeated icon did not count. The changed address is
  // what makes the tab strip fetch the image again.
  EXPECT_EQ(last_tab_favicon(rig, 0), "velko://localhost/favicon/site.example?v=2");

  // Internal pages and pages without a host carry no site icon.
  rig.event(event::UrlChanged{0, "velko://localhost/newtab/"});
  EXPECT_EQ(last_tab_favicon(rig, 0), "");
}

TEST(FaviconEvents, IconsThatDoNotBelongAreDropped) {
  Rig rig;
  rig.event(event::UrlChanged{0, "https://site.example/"});
  struct Case {
    const char* what;
    event::IconChanged e;
  };
  // The tab shows site.example throughout, and each row gives a different reason to drop the icon.
  // The oversized one is a single byte above kMaxPngBytes.
  const Case cases[] = {
      {"another site than the tab shows", {0, "https://other.example/", png_bytes('o')}},
      {"a tab that does not exist", {9, "https://site.example/", png_bytes('n')}},
      {"not a PNG", {0, "https://site.example/", std::string(64, 'x')}},
      {"too large", {0, "https://site.example/", png_bytes('l', FaviconStore::kMaxPngBytes + 1)}},
      {"empty", {0, "https://site.example/", ""}},
      {"an internal page", {0, "velko://localhost/newtab/", png_bytes('i')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the messages of the previous row, so an update seen below can only come from this
    // one.
    rig.clear_records();
    rig.event(c.e);
    EXPECT_TRUE(rig.chrome_payloads("tabs.update").empty());
  }
  // No message to the tab strip is only half of the rule; nothing may have been written to the
  // store either.
  EXPECT_FALSE(kept(rig, "site.example"));
  EXPECT_FALSE(kept(rig, "other.example"));
}

TEST(FaviconEvents, WithoutAStoreIconsAreIgnored) {
  Rig rig({.with_store = false});
  rig.event(event::UrlChanged{0, "https://site.example/"});
  rig.clear_records();
  rig.event(event::IconChanged{0, "https://site.example/", png_bytes('1')});
  EXPECT_TRUE(rig.chrome_payloads("tabs.update").empty());
}

TEST(FaviconEvents, RemovingTheLastRowOfAHostRemovesItsIcon) {
  Rig rig;
  // The address change has to come first, because an icon is dropped unless its page belongs to
  // the site the tab shows.
  auto visit_with_icon = [&](const char* url, char fill) {
    rig.event(event::UrlChanged{0, url});
    rig.event(event::TitleChanged{0, "T"});
    rig.event(event::IconChanged{0, url, png_bytes(fill)});
  };
  visit_with_icon("https://a.example/", 'a');
  visit_with_icon("https://b.example/", 'b');
  visit_with_icon("https://c.example/", 'c');
  // From here b.example is held by two things, its history row and this shortcut, while a.example
  // and c.example have only their history.
  rig.send(R"({"type":"shortcut.add","payload":{"url":"https://b.example/","title":"B"}})");
  // Makes sure the icon was there to begin with, or the later check that it is gone would prove
  // nothing.
  ASSERT_TRUE(kept(rig, "a.example"));

  // Removing one history row of a.example: its icon goes with it.
  auto history = rig.store->list_history();
  ASSERT_TRUE(history);
  for (const auto& e : *history) {
    if (e.url == "https://a.example/") {
      // Row ids are given out by the store, so the message is built from the id found in the
      // listing.
      rig.send(R"({"type":"history.remove","payload":{"id":)" + std::to_string(e.id) + "}}");
    }
  }
  EXPECT_FALSE(kept(rig, "a.example"));
  // Icons are pruned host by host: b.example and c.example still have their own rows and keep
  // theirs.
  EXPECT_TRUE(kept(rig, "b.example"));
  EXPECT_TRUE(kept(rig, "c.example"));

  // Clearing the history keeps the icon a shortcut still uses.
  rig.send(R"({"type":"history.clear_all"})");
  EXPECT_TRUE(kept(rig, "b.example"));
  EXPECT_FALSE(kept(rig, "c.example"));

  auto shortcuts = rig.store->list_home_shortcuts();
  ASSERT_TRUE(shortcuts);
  ASSERT_EQ(shortcuts->size(), 1u);
  rig.send(R"({"type":"shortcut.remove","payload":{"id":)" + std::to_string(shortcuts->at(0).id) + "}}");
  // With the history cleared and the shortcut gone, nothing refers to b.example any more, so its
  // icon is removed too.
  EXPECT_FALSE(kept(rig, "b.example"));
}

}  // namespace
}  // namespace velko::testing
