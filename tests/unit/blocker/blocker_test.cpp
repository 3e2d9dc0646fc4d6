// The blocker handle: the embedded list, loading, the noop fallback, the enabled flag and
// the source placeholder.
#include "blocker/blocker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace velko::blocker {
namespace {

// Captures log lines for one test.
class LogCapture {
 public:
  // Calling init with a default Config first undoes a filter left by an earlier test. The sink
  // then keeps a pointer to this object, so the object must outlive whatever may log.
  LogCapture() {
    velko::log::init(velko::log::Config{});
    velko::log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // The sink uses mu_ and lines_, so it is removed before they are destroyed.
  ~LogCapture() { velko::log::set_sink({}); }
  // Returns a copy made under the lock, so the caller can walk through it while other threads
  // still log.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Splits at CR LF pairs only; a lone line feed stays inside its line. A closing pair adds no empty
// last entry: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> split_crlf(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      out.emplace_back(text);
      break;
    }
    out.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return out;
}

TEST(EmbeddedList, HasTheFixedShape) {
  std::string_view text = embedded_list();
  // The size is exact, so any edit of the list has to come with new numbers here and in the counts
  // below.
  EXPECT_EQ(text.size(), 1598u);
  ASSERT_TRUE(text.ends_with("\r\n"));
  // Every line feed is preceded by a carriage return.
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lf;
      if (i > 0 && text[i - 1] == '\r') ++crlf;
    }
  }
  EXPECT_EQ(lf, 69u);
  EXPECT_EQ(crlf, 69u);

  std::vector<std::string> lines = split_crlf(text);
  ASSERT_EQ(lines.size(), 69u);
  // Takes line numbers from 1, so line(5) is lines[4].
  auto line = [&](int n) -> const std::string& { return lines[static_cast<size_t>(n - 1)]; };
  EXPECT_TRUE(line(1).starts_with("! VELKO beágyazott hálózati lista"));
  for (int n : {1, 2, 4, 7}) EXPECT_EQ(line(n).front(), '!') << n;
  for (int n : {3, 6, 14}) EXPECT_TRUE(line(n).empty()) << n;

  // Line 5: the document exception for the video site's main domain.
  const std::string& exc = line(5);
  ASSERT_TRUE(exc.starts_with("@@||") && exc.ends_with("^$document")) << exc;
  // Cuts off the four characters "@@||" in front and the ten of "^$document" behind. From
  // "@@||a.com^$document", 19 characters long, the five of "a.com" remain.
  std::string main_domain = exc.substr(4, exc.size() - 4 - 10);

  // Lines 8 to 13: five paths on the main domain, then "/pagead/" on a second host.
  const char* paths[] = {"/pagead/", "/ptracking?", "/api/stats/ads", "/api/stats/atr?", "/get_midroll_"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(line(8 + i), "||" + main_domain + paths[i]);
  EXPECT_TRUE(line(13).starts_with("||") && line(13).ends_with("/pagead/")) << line(13);
  EXPECT_NE(line(13), "||" + main_domain + "/pagead/");

  // Lines 15 to 69: host rules in groups of 8, 3, 14, 2, 4, 12, 3, 2.
  std::vector<size_t> groups;
  size_t run = 0;
  // An empty line closes a group. The 55 lines hold 48 host rules and the 7 empty lines between
  // the 8 groups.
  for (int n = 15; n <= 69; ++n) {
    const std::string& l = line(n);
    if (l.empty()) {
      groups.push_back(run);
      run = 0;
      continue;
    }
    EXPECT_TRUE(l.starts_with("||") && l.ends_with("^")) << l;
    // The search starts at 2 to pass over the leading "||". A path, wildcard, option or further
    // bar would make the line more than a plain host rule.
    EXPECT_EQ(l.find_first_of("/*$|", 2), std::string::npos) << l;
    ++run;
  }
  // No empty line follows the last group, so it is added after the loop.
  groups.push_back(run);
  EXPECT_EQ(groups, (std::vector<size_t>{8, 3, 14, 2, 4, 12, 3, 2}));

  EXPECT_EQ(rule_lines(text).size(), 55u);
}

TEST(EmbeddedList, BuildsEveryRule) {
  auto built = build_adblock_engine(embedded_list());
  ASSERT_TRUE(built.ok());
  const BuildStats& st = (*built)->engine().stats();
  EXPECT_EQ(st.lines, 55u);
  // The exception is counted among the network rules too, so the two figures overlap and must not
  // be added up.
  EXPECT_EQ(st.network_rules, 55u);
  EXPECT_EQ(st.exception_rules, 1u);
  EXPECT_EQ(st.unsupported + st.invalid + st.cosmetic, 0u);
}

TEST(RuleLines, SplitsTrimsAndSkips) {
  std::string text =
      "  ! indented comment\r\n"
      "\t||a.com^ \u00a0\r\n"
      "\r\n"
      "   \r\n"
      "||b.com/x\n"
      "!c\r\r\n"
      "@@||c.com^$document";
  // The no-break space after the first rule is trimmed, a bare line feed ends a line as well, the
  // extra carriage return does not hide the comment, and the last rule counts without a line end.
  EXPECT_EQ(rule_lines(text), (std::vector<std::string>{"||a.com^", "||b.com/x", "@@||c.com^$document"}));
}

TEST(LoadList, CommentOnlyListGivesNoopBlockerAndWarn) {
  LogCapture log;
  auto failed = build_adblock_engine("! only\r\n\r\n   \r\n  ! comments\r\n");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "üres builtin_filters");

  auto blocker = load_list("! only\r\n\r\n   \r\n  ! comments\r\n");
  // The text that failed to build above still gives a usable object here: load_list turns the
  // error into a NoopBlocker and a warning.
  ASSERT_NE(dynamic_cast<NoopBlocker*>(blocker.get()), nullptr);
  auto lines = log.lines();
  // Both calls ran under the capture, so a single line means that build_adblock_engine only
  // returns its error and load_list does the logging.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos);
  EXPECT_NE(lines[0].find("velko_blocker"), std::string::npos);
  EXPECT_NE(lines[0].find("VELKO blocker: beágyazott lista betöltése sikertelen — noop"), std::string::npos);
  EXPECT_NE(lines[0].find("üres builtin_filters"), std::string::npos);

  // The noop blocker starts disabled, keeps its flag, and never blocks.
  EXPECT_FALSE(blocker->is_enabled());
  // The host is on the embedded list, so a real engine would block this request when enabled; the
  // noop must not, whatever its flag says.
  for (bool on : {false, true}) {
    blocker->set_enabled(on);
    EXPECT_EQ(blocker->is_enabled(), on);
    EXPECT_FALSE(blocker->check("https://doubleclick.net/x", "https://a.com/", RequestType::Script).matched);
  }
}

TEST(LoadList, EmbeddedLoadsQuietlyAndStartsEnabled) {
  LogCapture log;
  auto blocker = load_embedded();
  ASSERT_NE(dynamic_cast<AdblockEngine*>(blocker.get()), nullptr);
  EXPECT_TRUE(blocker->is_enabled());
  // A successful load writes nothing that passes the default filter.
  EXPECT_TRUE(log.lines().empty());
}

TEST(AdblockEngine, FlagSwitchesWithoutRebuild) {
  auto blocker = load_embedded();
  auto* engine = dynamic_cast<AdblockEngine*>(blocker.get());
  ASSERT_NE(engine, nullptr);
  // The engine's address is kept to show at the end that the same object still serves after the
  // flag went off and on.
  const FilterEngine* before = &engine->engine();
  const std::string url = "https://stats.g.doubleclick.net/j/collect";
  blocker->set_enabled(false);
  EXPECT_FALSE(blocker->is_enabled());
  EXPECT_FALSE(blocker->check(url, "https://news.example/", RequestType::Script).matched);
  blocker->set_enabled(true);
  EXPECT_TRUE(blocker->check(url, "https://news.example/", RequestType::Script).matched);
  EXPECT_EQ(&engine->engine(), before);
}

TEST(AdblockEngine, EmbeddedListDecisions) {
  auto blocker = load_embedded();
  // The exception covers documents only, so /pagead/x loads as a Document while /pagead/x.js is
  // blocked as a Script. The rule "/ptracking?" includes the question mark, so the address without
  // a query passes. In the lookalikes, "||" must meet the start of a host label and "^" a
  // separator, which a dot is not.
  struct Case {
    std::string url, source;
    RequestType type;
    bool blocked;
  } cases[] = {
      // The excepted main domain: its documents load, even on a listed path.
      {"https://www.youtube.com/", "https://www.youtube.com/", RequestType::Document, false},
      {"https://www.youtube.com/pagead/x", "", RequestType::Document, false},
      {"https://www.youtube.com/pagead/x.js", "https://www.youtube.com/watch?v=1", RequestType::Script, true},
      {"https://www.youtube.com/ptracking?html5=1", "https://www.youtube.com/", RequestType::XmlHttpRequest, true},
      {"https://www.youtube.com/ptracking", "https://www.youtube.com/", RequestType::XmlHttpRequest, false},
      {"https://www.youtube.com/api/stats/ads?x", "https://www.youtube.com/", RequestType::Image, true},
      {"https://www.youtube.com/api/stats/atr?x", "https://www.youtube.com/", RequestType::XmlHttpRequest, true},
      {"https://www.youtube.com/get_midroll_info?x", "https://www.youtube.com/", RequestType::XmlHttpRequest, true},
      {"https://www.youtube.com/watch?v=1", "https://www.youtube.com/", RequestType::XmlHttpRequest, false},
      {"https://www.youtube-nocookie.com/pagead/x", "https://a.com/", RequestType::Subdocument, true},
      // Host rules, subdomains included, lookalikes not.
      {"https://securepubads.g.doubleclick.net/tag/js/gpt.js", "https://news.example/", RequestType::Script, true},
      {"https://doubleclick.net.example.org/", "https://news.example/", RequestType::Script, false},
      {"https://notdoubleclick.net/", "https://news.example/", RequestType::Script, false},
      {"https://an.yandex.ru/x", "https://news.example/", RequestType::Image, true},
      {"https://yandex.ru/", "https://yandex.ru/", RequestType::Document, false},
      // Host rules have no type option: a document to a listed host is blocked too.
      {"https://www.googletagmanager.com/gtm.js?id=1", "https://news.example/", RequestType::Script, true},
      {"https://www.googletagmanager.com/", "", RequestType::Document, true},
      // Unparsable URLs are not blocked.
      {"doubleclick.net", "", RequestType::Script, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blocker->check(c.url, c.source, c.type).matched, c.blocked)
        << request_type_name(c.type) << " " << c.url << " from '" << c.source << "'";
  }
}

TEST(AdblockEngine, EmptySourceIsAnotherSite) {
  // A third-party rule applies to a request without a source document; a first-party
  // rule does not.
  auto built = build_adblock_engine("||tp.example^$third-party\r\n||fp.example^$~third-party\r\n");
  ASSERT_TRUE(built.ok());
  auto& b = **built;
  EXPECT_TRUE(b.check("https://tp.example/x", "", RequestType::Script).matched);
  EXPECT_FALSE(b.check("https://fp.example/x", "", RequestType::Script).matched);
  // With a source on its own site the second rule does match, so the miss above comes from the
  // empty source and not from a dead rule.
  EXPECT_TRUE(b.check("https://fp.example/x", "https://fp.example/", RequestType::Script).matched);
  // The placeholder is under the reserved ".invalid" domain.
  EXPECT_TRUE(kPlaceholderSource.starts_with("https://"));
  // That top-level domain is reserved and never given out, so no real host can count as the same
  // site as the placeholder.
  EXPECT_TRUE(kPlaceholderSource.ends_with(".invalid/"));
  // The 8 is the length of ".invalid", so this compares the end of the parsed host, without the
  // scheme or path.
  EXPECT_EQ(split_url(kPlaceholderSource).host.substr(split_url(kPlaceholderSource).host.size() - 8), ".invalid");
}

TEST(AdblockEngine, TrimmedRuleLinesReachTheEngine) {
  auto built = build_adblock_engine("   ! comment with leading blanks\r\n \t ||ads.example^  \t\r\n");
  ASSERT_TRUE(built.ok());
  EXPECT_EQ((*built)->engine().stats().comments, 0u);  // the comment never reached the engine
  EXPECT_EQ((*built)->engine().stats().network_rules, 1u);
  EXPECT_TRUE((*built)->check("https://ads.example/a", "https://b.com/", RequestType::Image).matched);
}

TEST(AdblockEngine, ConcurrentChecksWhileTheFlagChanges) {
  auto blocker = load_embedded();
  // The threads read stop and raise wrong while the main thread runs, so both have to be atomic.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> checkers;
  for (int t = 0; t < 3; ++t) {
    checkers.emplace_back([&] {
      while (!stop) {
        // This address is on no list, so it must not match whether the flag is on or off, and any
        // hit is an error.
        if (blocker->check("https://example.org/", "https://example.org/", RequestType::Document).matched) ++wrong;
        // The result is dropped because it depends on the flag at that moment; the call is there
        // to run the matching path during the switches.
        blocker->check("https://doubleclick.net/x", "https://a.com/", RequestType::Script);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) blocker->set_enabled(i % 2 == 0);
  // The loop ends with i = 1999, which leaves the flag off, so it is turned on for the last check.
  blocker->set_enabled(true);
  stop = true;
  // The threads hold references to the locals of this test, so they must end before it returns;
  // joining also makes the count in wrong final.
  for (auto& t : checkers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(blocker->check("https://doubleclick.net/x", "https://a.com/", RequestType::Script).matched);
}

}  // namespace
}  // namespace velko::blocker
