#include "shell/desktop_notification.h"

#include <gtest/gtest.h>

#include <string>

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
  for (int i = 0; i < 400; ++i) title += "é";
  for (int i = 0; i < 2000; ++i) message += "ő";
  const DesktopNotificationText t = desktop_notification_text(title, message, "https://x.example", true);
  EXPECT_LE(t.summary.size(), 160u + 3);  // and the mark
  EXPECT_GT(t.summary.size(), 100u);
  EXPECT_EQ(t.summary.substr(t.summary.size() - 3), "…");
  EXPECT_EQ(t.body.substr(t.body.size() - 10), "\nx.example");
  const std::string cut = t.body.substr(0, t.body.size() - 10);
  EXPECT_LE(cut.size(), 600u + 3);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  // Every character before the mark is whole.
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
}

}  // namespace
}  // namespace velko
