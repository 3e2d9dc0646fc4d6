/*
 * Checks how a web page's notification becomes desktop text and which tab is picked for its site.
 * desktop_notification_text turns title, message and origin into a summary and a body whose last
 * line names the site. notification_tab chooses from the open tabs by origin, active tab and time
 * of last use. Both are called directly, mostly through tables whose rows name themselves when
 * they fail.
 */
#include "shell/desktop_notification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velko {
namespace {

TEST(DesktopNotificationText, TitleMessageAndSiteAsAPageSendsThem) {
  struct Case {
    const char* what;
    std::string title;
    std::string message;
    std::string origin;
    bool markup;
    DesktopNotificationText want;
  };
  // The site line is the host without its port, so naptar.example:8443 shows as naptar.example. An
  // escape character becomes a blank but the text after it stays, hence "c [31md". With markup on,
  // only the body has &, < and > escaped; quotes and the summary stay as they are. The "\x7f"
  // literal ends before the b because a hex escape would take that in as another digit.
  const Case cases[] = {
      {"plain",
       "Új üzenet",
       "Anna: szia!",
       "https://posta.example.hu",
       false,
       {"Új üzenet", "Anna: szia!\nposta.example.hu"}},
      {"no message: the site alone",
       "Emlékeztető",
       "",
       "https://naptar.example:8443",
       false,
       {"Emlékeztető", "naptar.example"}},
      {"no title: the site is the summary",
       "  \t",
       "Kész",
       "http://127.0.0.1:8080",
       false,
       {"127.0.0.1", "Kész\n127.0.0.1"}},
      {"space runs collapse; the message keeps its line breaks",
       " a \t b\n c ",
       "első\r\n\n  második   sor ",
       "https://x.example",
       false,
       {"a b c", "első\nmásodik sor\nx.example"}},
      {"control characters count as space",
       "a\x01\x7f"
       "b",
       "c\x1b[31md",
       "https://x.example",
       false,
       {"a b", "c [31md\nx.example"}},
      {"markup server: the body's markup characters are text",
       "<b>Ajánlat</b>",
       "<a href=\"https://evil.example\">katt</a> & <img src=x>",
       "https://bolt.example",
       true,
       {"<b>Ajánlat</b>",
        "&lt;a href=\"https://evil.example\"&gt;katt&lt;/a&gt; &amp; &lt;img src=x&gt;\nbolt.example"}},
      {"no markup: the body as written", "T", "a < b & c", "https://x.example", false, {"T", "a < b & c\nx.example"}},
      {"an origin without a host is named whole",
       "T",
       "",
       "file:///home/anna/a.html",
       false,
       {"T", "file:///home/anna/a.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(desktop_notification_text(c.title, c.message, c.origin, c.markup), c.want);
  }
}

TEST(DesktopNotificationText, LongTextIsCutOnACharacterBoundary) {
  std::string title;
  std::string message;
  // Both letters take two bytes, so the title has 800 bytes and the message 4000, well over the
  // limits of 160 and 600. The mark adds three bytes.
  for (int i = 0; i < 400; ++i) title += "é";
  for (int i = 0; i < 2000; ++i) message += "ő";
  const DesktopNotificationText t = desktop_notification_text(title, message, "https://x.example", true);
  EXPECT_LE(t.summary.size(), 160u + 3);  // and the mark
  // A lower bound, so that a cut that throws away nearly everything fails too.
  EXPECT_GT(t.summary.size(), 100u);
  EXPECT_EQ(t.summary.substr(t.summary.size() - 3), "…");
  // The line break and the host make 10 bytes. The site has to survive whole however long the
  // message is.
  EXPECT_EQ(t.body.substr(t.body.size() - 10), "\nx.example");
  const std::string cut = t.body.substr(0, t.body.size() - 10);
  EXPECT_LE(cut.size(), 600u + 3);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  // Every character before the mark is whole.
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
}

}  // namespace
}  // namespace velko

namespace velko {
namespace {

TEST(NotificationTab, TheActiveTabOfTheSiteElseItsLastUsedOne) {
  const MonotonicTime t0{};
  // minutes counts from t0, so a larger number means used later.
  auto tab = [&](TabId id, std::string url, int minutes) {
    Tab t;
    t.id = id;
    t.url = std::move(url);
    t.last_active = t0 + std::chrono::minutes(minutes);
    return t;
  };
  const std::vector<Tab> tabs = {
      tab(0, "https://posta.example.hu/inbox", 5),  tab(1, "https://hirek.example/", 9),
      tab(2, "https://posta.example.hu/irok", 7),   tab(3, "http://posta.example.hu/", 20),
      tab(4, "https://posta.example.hu:8443/", 30), tab(5, "https://POSTA.example.hu/kuka", 1),
  };
  struct Case {
    const char* what;
    std::optional<TabId> active;
    std::string origin;
    std::optional<TabId> want;
  };
  // With tab 1 active, tab 2 wins with 7 minutes against 5 and 1. With tab 5 active it wins
  // itself, although it was used the longest ago.
  const Case cases[] = {
      {"the active tab shows the site", 0, "https://posta.example.hu", 0},
      {"the active tab, though another was used later", 5, "https://posta.example.hu", 5},
      {"not the active one: the site's tab used last", 1, "https://posta.example.hu", 2},
      {"no tab active at all", std::nullopt, "https://posta.example.hu", 2},
      {"another scheme is another site", 1, "http://posta.example.hu", 3},
      {"another port is another site", 1, "https://posta.example.hu:8443", 4},
      {"the engine's origin with a trailing slash", 1, "https://hirek.example/", 1},
      {"no tab of the site", 1, "https://mas.example", std::nullopt},
      {"not an origin", 1, "nem cím", std::nullopt},
      {"an empty origin", 1, "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(notification_tab(tabs, c.active, c.origin), c.want) << c.what;
  EXPECT_EQ(notification_tab({}, std::nullopt, "https://posta.example.hu"), std::nullopt);
}

}  // namespace
}  // namespace velko
