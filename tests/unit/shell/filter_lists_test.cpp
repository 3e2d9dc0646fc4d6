// The list keeper against a loopback HTTPS server: a subscription fetched, cached and
// compiled; refreshed when its Expires says, with conditions; kept on a failed fetch and on
// a response that is no list; the compiled engine loaded by the next start.
#include "shell/filter_lists.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/fs.h"
#include "blocker/compiled_engine.h"
#include "tests_common/temp_dir.h"
#include "unit/update/loopback.h"
#include "unit/update/test_certificate.h"

namespace velko {
namespace {

using namespace std::chrono_literals;

// A failed read and an empty file both come back as "", so a test that compares with the expected
// text fails on either one.
std::string read_or_empty(const std::filesystem::path& path) {
  auto text = fs::read_file(path);
  return text ? std::move(text).value() : std::string();
}

// The tests lean on this text: its two filter lines are the rule count of 2 that status() must
// report, and its 2 hours are the 7200 seconds that the refresh test steps the clock across.
constexpr const char* kAdsList =
    "[Adblock Plus 2.0]\n! Title: Test ads\n! Expires: 2 hours\n||ads.example^\n@@||ads.example/ok/\n";
// Names no Expires, so the default period applies to it, and its $third-party rule matches only
// requests made from another site's page.
constexpr const char* kTrackList = "! Title: Test tracking\n||track.example^$third-party\n";

// Serves the two lists; each path's answer can be changed while the test runs.
class ListServer {
 public:
  enum class Mode { List, Html, Error500 };

  // Listening happens on a thread of its own, and the constructor returns only once the server
  // runs, so a test's first fetch cannot arrive too early. The certificate member is declared
  // before server_ and is therefore ready when server_ is built from it.
  ListServer() : server_(cert.cert.c_str(), cert.key.c_str()) {
    server_.Get(R"(/(ads|track)\.txt)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      const bool ads = req.path == "/ads.txt";
      // Counted before the mode is looked at, so error pages and 304 answers count as requests
      // too; the tests for failed fetches rely on that.
      ++(ads ? ads_requests : track_requests);
      last_if_none_match = req.get_header_value("If-None-Match");
      // The tag is derived from the text, so a test that changes ads_text also changes the tag,
      // and the next conditional request gets the full body instead of a 304.
      const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(ads ? ads_text : track_text)) + "\"";
      switch (mode) {
        case Mode::Html: res.set_content("<!DOCTYPE html><title>Wi-Fi login</title>", "text/html"); return;
        case Mode::Error500: res.status = 500; return;
        case Mode::List: break;
      }
      // A request without the header yields "", which never equals the quoted tag, so a first
      // fetch gets the whole list.
      if (req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
      }
      res.set_header("ETag", etag);
      res.set_content(ads ? ads_text : track_text, "text/plain");
    });
    // The system picks a free port, so url() is only meaningful after this, and list addresses
    // have to be put together at run time.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() makes listen_after_bind() return, which lets the join finish; destroying a thread that
  // is still joinable would end the whole test program.
  ~ListServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

  testing::Certificate cert;
  // Guards the mode, the texts, the counters and the last header below: the handler uses them on
  // the server's threads while the test reads or changes them.
  std::mutex mu_;
  Mode mode = Mode::List;
  std::string ads_text = kAdsList, track_text = kTrackList;
  int ads_requests = 0, track_requests = 0;
  std::string last_if_none_match;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Every keeper made within one test shares the same directories and clock, so making a second one
// with a new target stands for the browser's next start.
class FilterListsTest : public ::testing::Test {
 protected:
  // The subscriptions must be on disk before a keeper is made. The ads list comes first, which is
  // why the tests read its state from status()[0].
  void SetUp() override {
    paths.config_dir = dir.path() / "config";
    paths.cache_dir = dir.path() / "cache";
    ASSERT_TRUE(fs::create_directories(paths.config_dir).ok());
    blocker::FilterListConfig c{{{server.url("/ads.txt"), true}, {server.url("/track.txt"), true}}};
    ASSERT_TRUE(fs::write_file_atomic(paths.lists_file(), blocker::filter_lists_to_json(c), "x").ok());
  }

  // The server's own certificate serves as the CA file, so the HTTPS connection verifies. The
  // clock callback reads the fixture's now, so hours pass by adding seconds to it, and the keeper
  // must not outlive the fixture.
  std::unique_ptr<FilterLists> keeper(std::shared_ptr<blocker::AdblockEngine> target) {
    FilterLists::Options o;
    o.paths = paths;
    o.http.ca_file = server.cert.cert;
    o.http.timeout = 10s;
    o.now = [this] { return now.load(); };
    return std::make_unique<FilterLists>(std::move(o), std::move(target));
  }
  static std::shared_ptr<blocker::AdblockEngine> embedded() {
    return std::dynamic_pointer_cast<blocker::AdblockEngine>(blocker::load_embedded());
  }
  // The request always comes from a page on news.example, which makes the tested hosts third
  // parties, as the tracking rule requires.
  static bool blocks(const blocker::Blocker& b, const std::string& url) {
    return b.check(url, "https://news.example/", blocker::RequestType::Script).matched;
  }
  int requests() {
    std::lock_guard lock(server.mu_);
    return server.ads_requests + server.track_requests;
  }
  std::string cached_ads_text() {
    return read_or_empty(paths.filters_dir() / (blocker::list_cache_name(server.url("/ads.txt")) + ".txt"));
  }

  TempDir dir;
  ListServer server;
  FilterListPaths paths;
  // Counted in seconds and moved only by the tests; atomic because the keeper reads it through a
  // callback.
  std::atomic<int64_t> now{1'800'000'000};
  update::testing::LogCapture log;
};

bool logged(const update::testing::LogCapture& log, std::string_view what) {
  for (const std::string& line : log.lines())
    if (line.find(what) != std::string::npos) return true;
  return false;
}

TEST_F(FilterListsTest, FirstFetchCachesCompilesAndReplacesTheEmbeddedList) {
  auto target = embedded();
  auto lists = keeper(target);
  EXPECT_FALSE(lists->load_compiled());  // nothing cached yet: the embedded list holds
  EXPECT_FALSE(blocks(*target, "https://ads.example/a.js"));
  EXPECT_TRUE(blocks(*target, "https://doubleclick.net/x.js"));  // an embedded rule

  lists->run_pass(false);
  EXPECT_EQ(requests(), 2);
  EXPECT_TRUE(blocks(*target, "https://ads.example/a.js"));
  EXPECT_FALSE(blocks(*target, "https://ads.example/ok/a.js"));  // the list's exception
  EXPECT_TRUE(blocks(*target, "https://track.example/t.js"));    // the second list
  EXPECT_TRUE(blocks(*target, "https://doubleclick.net/x.js"));  // the embedded list stays in
  EXPECT_EQ(cached_ads_text(), kAdsList);
  EXPECT_TRUE(fs::metadata_readable(paths.engine_file()));
  EXPECT_TRUE(logged(log, "Szűrőlista frissítve"));

  auto st = lists->status();
  ASSERT_EQ(st.size(), 2u);
  // The block rule and its exception count; the header and the "!" lines do not.
  EXPECT_EQ(st[0].rules, 2u);
  EXPECT_EQ(st[0].updated_at, now.load());
  EXPECT_TRUE(st[0].error.empty());

  // Not due yet: a second pass asks nothing.
  lists->run_pass(false);
  EXPECT_EQ(requests(), 2);

  // The next start loads the compiled engine without fetching or reading a list.
  auto target2 = embedded();
  auto again = keeper(target2);
  EXPECT_TRUE(again->load_compiled());
  EXPECT_EQ(requests(), 2);
  EXPECT_TRUE(blocks(*target2, "https://ads.example/a.js"));
  EXPECT_TRUE(blocks(*target2, "https://track.example/t.js"));
}

TEST_F(FilterListsTest, RefreshedWhenExpiresSaysWithConditionsAndOnDemand) {
  auto target = embedded();
  auto lists = keeper(target);
  lists->run_pass(false);
  ASSERT_EQ(requests(), 2);

  // The ads list expires after 2 hours, the tracking list after the default 4 days.
  now += 3600;
  lists->run_pass(false);
  EXPECT_EQ(requests(), 2);
  now += 3700;
  // 3600 + 3700 = 7300 seconds have passed: more than the ads list's 7200, far less than the
  // tracking list's 4 days, so just one request goes out.
  lists->run_pass(false);
  {
    std::lock_guard lock(server.mu_);
    EXPECT_EQ(server.ads_requests, 2);
    EXPECT_EQ(server.track_requests, 1);
    EXPECT_FALSE(server.last_if_none_match.empty());  // a conditional request: answered 304
  }
  EXPECT_TRUE(logged(log, "Szűrőlista nem változott"));
  // A 304 counts as an update: the list's period starts again from this moment although its text
  // stayed the same.
  EXPECT_EQ(lists->status()[0].updated_at, now.load());

  // A changed list replaces the engine at the next due fetch.
  {
    std::lock_guard lock(server.mu_);
    server.ads_text = "! Expires: 2 hours\n||newads.example^\n";
  }
  // One second past the 7200 counted from the 304 above, so the ads list is due again and the
  // changed tag brings its new text.
  now += 2 * 3600 + 1;
  lists->run_pass(false);
  EXPECT_TRUE(blocks(*target, "https://newads.example/a.js"));
  EXPECT_FALSE(blocks(*target, "https://ads.example/a.js"));

  // "Frissítés most": every enabled list at once, due or not.
  int before = requests();
  lists->run_pass(true);
  EXPECT_EQ(requests(), before + 2);
}

TEST_F(FilterListsTest, FailedFetchAndNonListResponseKeepTheCachedCopy) {
  auto target = embedded();
  auto lists = keeper(target);
  lists->run_pass(false);
  ASSERT_TRUE(blocks(*target, "https://ads.example/a.js"));

  struct Case {
    ListServer::Mode mode;
    const char* log_line;
    const char* error_part;
  };
  // The two cases fail at different points: the first by its HTTP status, the second with a
  // successful answer whose body is a web page.
  const Case cases[] = {
      {ListServer::Mode::Error500, "Szűrőlista letöltése sikertelen — a tárolt példány marad", "HTTP"},
      {ListServer::Mode::Html, "A válasz nem szűrőlista — a tárolt példány marad", "nem szűrőlista"},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lock(server.mu_);
      server.mode = c.mode;
    }
    // Emptied so that the line looked for below must come from this case and not from an earlier
    // one.
    log.clear();
    const int before = requests();
    // Forced, because the clock has not moved since the first pass and nothing would be due.
    lists->run_pass(true);
    EXPECT_EQ(requests(), before + 2);
    EXPECT_TRUE(logged(log, c.log_line)) << c.log_line;
    EXPECT_EQ(cached_ads_text(), kAdsList);
    EXPECT_TRUE(blocks(*target, "https://ads.example/a.js"));
    EXPECT_TRUE(blocks(*target, "https://track.example/t.js"));
    auto st = lists->status();
    EXPECT_NE(st[0].error.find(c.error_part), std::string::npos) << st[0].error;
    EXPECT_EQ(st[0].rules, 2u);  // the cached copy still counts
    // A failed list is retried after an hour, not at every pass.
    lists->run_pass(false);
    EXPECT_EQ(requests(), before + 2);
    // The next start still has the compiled engine of the good copy.
    auto target2 = embedded();
    EXPECT_TRUE(keeper(target2)->load_compiled());
    EXPECT_TRUE(blocks(*target2, "https://ads.example/a.js"));
  }

  // A server that is gone: the connection fails, the copy stays.
  {
    std::lock_guard lock(server.mu_);
    server.mode = ListServer::Mode::List;
  }
  FilterLists::Options o;
  o.paths = paths;
  o.http.ca_file = server.cert.cert;
  o.http.connect_timeout = 2s;
  o.now = [this] { return now.load(); };
  // This address has never been fetched, so an unforced pass tries it at once; the short connect
  // timeout bounds the wait.
  blocker::FilterListConfig gone{{{"https://127.0.0.1:1/ads.txt", true}}};
  ASSERT_TRUE(fs::write_file_atomic(paths.lists_file(), blocker::filter_lists_to_json(gone), "x").ok());
  auto target3 = embedded();
  FilterLists unreachable(o, target3);
  log.clear();
  unreachable.run_pass(false);
  EXPECT_TRUE(logged(log, "Szűrőlista letöltése sikertelen — a tárolt példány marad"));
  EXPECT_FALSE(unreachable.status()[0].error.empty());
}

TEST_F(FilterListsTest, DamagedCompiledEngineIsRebuiltFromTheCachedLists) {
  {
    auto lists = keeper(embedded());
    lists->run_pass(false);
  }
  auto bytes = read_or_empty(paths.engine_file());
  ASSERT_GT(bytes.size(), 100u);
  // One flipped bit leaves the length unchanged, so the damage has to be noticed from the content.
  // The size check above also keeps this index inside the file.
  bytes[bytes.size() / 2] ^= 1;
  ASSERT_TRUE(fs::write_file_atomic(paths.engine_file(), bytes, "x").ok());

  auto target = embedded();
  auto lists = keeper(target);
  EXPECT_FALSE(lists->load_compiled());
  EXPECT_TRUE(logged(log, "A tárolt szűrőmotor sérült vagy régi — újraépül"));
  EXPECT_FALSE(blocks(*target, "https://ads.example/a.js"));  // the embedded list, meanwhile
  const int before = requests();
  lists->run_pass(false);  // nothing is due: rebuilt from the cache alone
  EXPECT_EQ(requests(), before);
  EXPECT_TRUE(blocks(*target, "https://ads.example/a.js"));
  EXPECT_TRUE(blocker::load_engine_file(read_or_empty(paths.engine_file())).ok());
}

TEST_F(FilterListsTest, ChangesToListsAndOwnRulesAreSavedAndCompiled) {
  auto target = embedded();
  auto lists = keeper(target);
  lists->run_pass(false);

  EXPECT_FALSE(lists->add_list("http://plain.example/list.txt").ok());
  EXPECT_FALSE(lists->add_list(server.url("/ads.txt")).ok());  // already there
  ASSERT_TRUE(lists->set_list_enabled(server.url("/ads.txt"), false).ok());
  ASSERT_TRUE(lists->set_user_rules("! mine\n||mine.example^\n").ok());
  // Changes to the lists and own rules are compiled by a pass even when no list is due; the
  // disabled list then drops out of the engine.
  lists->run_pass(false);
  EXPECT_FALSE(blocks(*target, "https://ads.example/a.js"));
  EXPECT_TRUE(blocks(*target, "https://mine.example/a.js"));
  EXPECT_TRUE(blocks(*target, "https://track.example/t.js"));

  // The files a profile can be prepared with.
  auto saved = blocker::parse_filter_lists(read_or_empty(paths.lists_file()));
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->lists.at(0).enabled);
  EXPECT_EQ(read_or_empty(paths.user_rules_file()), "! mine\n||mine.example^\n");

  auto target2 = embedded();
  // Built from the saved files alone: the own rules come back from disk, and the compiled engine
  // is accepted because it was made from these same settings.
  auto again = keeper(target2);
  EXPECT_EQ(again->user_rules(), "! mine\n||mine.example^\n");
  EXPECT_TRUE(again->load_compiled());
  EXPECT_TRUE(blocks(*target2, "https://mine.example/a.js"));
  EXPECT_FALSE(blocks(*target2, "https://ads.example/a.js"));
}

TEST_F(FilterListsTest, WorkerFetchesInTheBackgroundAndOnDemand) {
  auto target = embedded();
  FilterLists::Options o;
  o.paths = paths;
  o.http.ca_file = server.cert.cert;
  o.first_delay = 50ms;
  std::atomic<int> changes{0};  // outlives the keeper, whose worker may still report a change
  FilterLists lists(o, target);
  // Set before start(), so the worker's first change cannot slip by unreported.
  lists.set_on_change([&] { ++changes; });
  lists.start();
  // Polls for up to 1000 × 10 ms, about 10 seconds, and returns as soon as the condition holds;
  // the last call decides the result after a timeout.
  auto wait_for = [&](auto pred) {
    for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
  };
  EXPECT_TRUE(wait_for([&] { return blocks(*target, "https://ads.example/a.js"); }));
  EXPECT_GE(changes.load(), 1);
  lists.refresh_now();
  // Two requests from the first pass plus two from the forced refresh make 4, though no list is
  // due again yet.
  EXPECT_TRUE(wait_for([&] { return requests() >= 4; }));
}

}  // namespace
}  // namespace velko
