// What the list keeper reads from subscriptions and list texts.
#include "blocker/subscription.h"

#include <gtest/gtest.h>

namespace velko::blocker {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The rows show how lenient the reading is: letter case, a missing blank after "!", singular or
// plural and a CR before the line end make no difference. "4 days" gives 96 hours.
TEST(Subscription, ExpiresHeaderSetsTheRefreshTime) {
  struct Case {
    const char* text;
    seconds expected;
  };
  const Case cases[] = {
      {"[Adblock Plus 2.0]\n! Title: EasyList\n! Expires: 4 days (update frequency)\n||ads.example^\n", hours(96)},
      {"! Expires: 12 hours\n||a^\n", hours(12)},
      {"! expires:1 day\r\n||a^\r\n", hours(24)},
      {"!Expires: 2 Days\n||a^\n", hours(48)},
      {"||a^\n", kDefaultListExpiry},                         // no header
      {"! Expires: soon\n||a^\n", kDefaultListExpiry},        // not a number
      {"! Expires: 0 days\n||a^\n", kDefaultListExpiry},      // zero is no answer
      {"! Expires: 3 weeks\n||a^\n", kDefaultListExpiry},     // unknown unit
      {"! Expires: 10 minutes\n||a^\n", kDefaultListExpiry},  // unknown unit
      {"! Expires: 1 hours\n", hours(1)},                     // at the floor
      {"! Expires: 400 days\n||a^\n", hours(30 * 24)},        // held to thirty days
      {"||a^\n! Expires: 1 day\n", hours(24)},                // anywhere near the top
  };
  for (const Case& c : cases) EXPECT_EQ(list_expiry(c.text), c.expected) << c.text;
  // Past the first 50 lines the header is not looked for.
  std::string late(60, '\n');
  late += "! Expires: 1 day\n";
  EXPECT_EQ(list_expiry(late), kDefaultListExpiry);
}

TEST(Subscription, OnlyFilterListsAreAcceptedAsResponses) {
  struct Case {
    std::string body;
    bool ok;
    const char* reason;
  };
  // The reason only has to occur somewhere in the displayed error. The binary row states its
  // length of 8, since a string built from the bare literal would stop at the zero byte and leave
  // "||a^", a valid list.
  const Case cases[] = {
      {"[Adblock Plus 2.0]\n! Title: X\n||ads.example^\n", true, ""},
      {"||ads.example^\nexample.com##.ad\n", true, ""},
      {"", false, "üres"},
      {"  \n\t\n", false, "üres"},
      {"<!DOCTYPE html><html><body>Captive portal</body></html>", false, "HTML"},
      {"\n  <html>", false, "HTML"},
      {"{\"error\": \"rate limited\"}", false, "JSON"},
      {std::string("||a^\n\0\x01\x02", 8), false, "bináris"},
      {"[Adblock Plus 2.0]\n! Title: only comments\n", false, "nincs benne szabály"},
  };
  for (const Case& c : cases) {
    Status st = check_list_text(c.body);
    EXPECT_EQ(st.ok(), c.ok) << c.body;
    if (!st.ok()) {
      EXPECT_NE(st.error().display().find(c.reason), std::string::npos) << st.error().display();
    }
  }
  // Three lines count: the blocking rule, the cosmetic rule and the @@ exception. The bracketed
  // header, the ! comment and the blank lines, one of them made of spaces, do not.
  EXPECT_EQ(count_rules("[Adblock Plus 2.0]\n! c\n\n||a^\r\nb.com##.x\n  \n@@||c^\n"), 3u);
}

TEST(Subscription, ListFileReadsWritesAndRefusesBadAddresses) {
  FilterListConfig defaults = default_filter_lists();
  ASSERT_EQ(defaults.lists.size(), 2u);
  EXPECT_EQ(defaults.lists[0].url, kEasyListUrl);
  EXPECT_EQ(defaults.lists[1].url, kEasyPrivacyUrl);
  EXPECT_TRUE(defaults.lists[0].enabled && defaults.lists[1].enabled);

  // The quotes in the second address must be escaped in the JSON, and its false must be written
  // out, as a missing flag is read back as true.
  FilterListConfig c{{{"https://a.example/list.txt", true}, {"https://b.example/x?y=\"z\"", false}}};
  auto back = parse_filter_lists(filter_lists_to_json(c));
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(*back, c);
  EXPECT_TRUE(parse_filter_lists(filter_lists_to_json(FilterListConfig{})).ok());

  // Unknown keys are passed over, both in an entry and at the top.
  auto read = parse_filter_lists(R"({"lists":[{"url":"https://a.example/l.txt","note":"x"}],"other":1})");
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->lists.at(0).enabled);  // on unless it says otherwise

  // One bad entry refuses the whole text: the row with the repeated address begins with a valid
  // one.
  for (const char* bad : {
           R"({"lists":[{"url":"http://a.example/l.txt"}]})",
           R"({"lists":[{"url":"https://"}]})",
           R"({"lists":[{"url":"https://a.example/l .txt"}]})",
           R"({"lists":[{"url":"https://a.example/l.txt"},{"url":"https://a.example/l.txt"}]})",
           R"({"lists":[{"url":"https://a.example/l.txt","enabled":"yes"}]})",
           R"({"lists":{}})",
           R"([])",
           R"({"lists":[)",
       })
    EXPECT_FALSE(parse_filter_lists(bad).ok()) << bad;
}

TEST(Subscription, ListRecordRoundTripsAndSaysWhenItIsDue) {
  ListState s;
  s.etag = "\"abc\"";
  s.last_modified = "Tue, 15 Dec 2026 10:00:00 GMT";
  s.fetched_at = 1'800'000'000;
  s.checked_at = 1'800'000'100;
  s.expires_secs = 7200;
  s.rules = 12345;
  // Larger than a signed 64-bit integer can hold and too long for a double to keep exactly, so the
  // JSON form must preserve all 64 bits.
  s.text_hash = 0xfedcba9876543210ull;
  s.error = "HTTP 503";
  auto back = parse_list_state(list_state_to_json(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);

  EXPECT_EQ(list_due_at(ListState{}), 0);  // never fetched: due at once
  ListState good;
  good.fetched_at = 1000;
  good.checked_at = 1000;
  good.expires_secs = 7200;
  // 1000 + 7200: a list without an error is due once its own expiry has passed.
  EXPECT_EQ(list_due_at(good), 8200);
  ListState failed = good;
  failed.checked_at = 9000;
  failed.error = "x";
  // 9000 + 3600, counted from the failed check; the list's own expiry would have given 8200 from
  // the fetch or 16200 from the check.
  EXPECT_EQ(list_due_at(failed, hours(1)), 12600);  // a failure waits for the retry time
  EXPECT_NE(list_cache_name("https://a/"), list_cache_name("https://b/"));
  EXPECT_EQ(list_cache_name("https://a/").size(), 16u);
}

}  // namespace
}  // namespace velko::blocker
