#include "shell/shield.h"

#include <gtest/gtest.h>

#include "shell/internal_pages.h"
#include "shell/rig.h"

namespace velko {
namespace {

using testing::member;
using testing::Rig;
using testing::RigOptions;
using Action = ContentRequestOutcome::Action;
using Ctx = blocker::ResourceContext;
using namespace std::chrono_literals;

TEST(ProtectionSite, IsTheRegistrableDomainOfWebAddressesOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://www.news.example.co.uk/cikk?id=1", "example.co.uk"},
      {"http://WWW.Example.COM:8080/a", "example.com"},
      {"https://example.com./", "example.com"},
      {"wss://chat.example.org/socket", "example.org"},
      {"https://projekt.user.github.io/", "user.github.io"},  // a public suffix with owners below it
      {"http://127.0.0.1:41234/shield.html", "127.0.0.1"},
      {"http://localhost:3000/", "localhost"},
      {"http://[::1]:8080/", "[::1]"},
      {"velko://settings/", std::nullopt},
      {"http://velko.settings/", std::nullopt},
      {"http://velko.localhost/history/", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///tmp/oldal.html", std::nullopt},
      {"data:text/html,<p>x</p>", std::nullopt},
      {"nem cím", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, site] : cases) EXPECT_EQ(protection_site(url), site) << url;
}

TEST(ShieldDecision, AnExemptSiteLetsItsPagesAndTheirSubrequestsThrough) {
  auto engine = blocker::build_adblock_engine("||ads.example^\n").value();
  ShieldExemptions exempt;
  exempt.add("news.example");
  CookieFlag cookies(true);
  struct Case {
    const char* name;
    std::string url;
    std::string source;  // the tab's top-level page as the engine reports it
    Ctx context;
    ContentRequestOutcome expected;
  };
  const Case cases[] = {
      {"a listed script on an exempt site's page",
       "https://ads.example/a.js",
       "https://www.news.example/cikk",
       Ctx::Script,
       {Action::Proceed, true}},
      {"a listed frame on an exempt site's page",
       "https://ads.example/f.html",
       "https://news.example/",
       Ctx::Subdocument,
       {Action::Proceed, true}},
      {"the same script on another site's page",
       "https://ads.example/a.js",
       "https://other.example/",
       Ctx::Script,
       {Action::Block, true}},
      // A main-frame document is judged by the page it becomes, not by the page it leaves.
      {"leaving an exempt page for a listed one",
       "https://www.ads.example/",
       "https://news.example/",
       Ctx::Document,
       {Action::Block, true}},
      {"a page cannot borrow a subdomain's look-alike",
       "https://ads.example/a.js",
       "https://news.example.evil.test/",
       Ctx::Script,
       {Action::Block, true}},
  };
  for (const auto& c : cases) {
    ContentRequest r{c.url, c.source, c.context};
    EXPECT_EQ(decide_shielded_request(r, cookies, *engine, exempt), c.expected) << c.name;
  }
  // With the listed site itself exempt, its page opens from anywhere.
  exempt.add("ads.example");
  ContentRequest doc{"https://www.ads.example/", "https://other.example/", Ctx::Document};
  EXPECT_EQ(decide_shielded_request(doc, cookies, *engine, exempt).action, Action::Proceed);
}

TEST(ShieldCountFor, ReportsNewPagesAndBlockedRequestsOnly) {
  const ContentRequestOutcome proceed{Action::Proceed, false};
  const ContentRequestOutcome block{Action::Block, false};
  const ContentRequestOutcome internal{Action::ServeInternal, false};
  struct Case {
    Ctx context;
    ContentRequestOutcome outcome;
    bool reported;
    bool new_page;
    std::optional<std::string> blocked;
  };
  const Case cases[] = {
      {Ctx::Document, proceed, true, true, std::nullopt},
      {Ctx::Document, block, true, true, "document"},
      {Ctx::Document, internal, false, false, std::nullopt},
      {Ctx::Script, block, true, false, "script"},
      {Ctx::Image, block, true, false, "image"},
      {Ctx::Subdocument, block, true, false, "subdocument"},
      {Ctx::Fetch, block, true, false, "xmlhttprequest"},
      {Ctx::Script, proceed, false, false, std::nullopt},
      {Ctx::Image, internal, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ContentRequest r{"https://a.example/x", "https://a.example/", c.context};
    auto report = shield_count_for(7, r, c.outcome);
    ASSERT_EQ(report.has_value(), c.reported) << int(c.context);
    if (!report) continue;
    EXPECT_EQ(report->tab, 7u);
    EXPECT_EQ(report->new_page, c.new_page);
    EXPECT_EQ(report->blocked, c.blocked);
  }
}

TEST(PushThrottle, PushesAtMostOncePerIntervalAndNeverDropsTheLastChange) {
  PushThrottle t(250ms);
  MonotonicTime now{std::chrono::hours(1)};
  // A first change goes out at once.
  auto s = t.changed(now);
  EXPECT_TRUE(s.push_now);
  EXPECT_FALSE(s.start_timer);
  // Changes within the interval are gathered behind one timer for the rest of it.
  s = t.changed(now + 40ms);
  EXPECT_FALSE(s.push_now);
  ASSERT_TRUE(s.start_timer);
  EXPECT_EQ(*s.start_timer, 210ms);
  s = t.changed(now + 100ms);
  EXPECT_FALSE(s.push_now);
  EXPECT_FALSE(s.start_timer);
  // The timer sends what was gathered; with nothing new, the next one does not.
  EXPECT_TRUE(t.timer_fired(now + 250ms));
  s = t.changed(now + 300ms);
  EXPECT_FALSE(s.push_now);
  ASSERT_TRUE(s.start_timer);
  EXPECT_EQ(*s.start_timer, 200ms);
  t.pushed(now + 320ms);  // a tab switch pushed everything meanwhile
  EXPECT_FALSE(t.timer_fired(now + 500ms));
  // After a quiet interval a change goes out at once again.
  EXPECT_TRUE(t.changed(now + 900ms).push_now);
}

// ---- the shell with fakes ----

TabId active(Rig& rig) { return *rig.shell->tabs.active(); }

void show(Rig& rig, TabId tab, const std::string& url) { rig.event(event::UrlChanged{tab, url}); }

void count(Rig& rig, TabId tab, std::optional<std::string> blocked, bool new_page = false) {
  rig.event(event::ShieldCount{tab, new_page, std::move(blocked)});
}

json::Value last_shield(Rig& rig) {
  auto all = rig.chrome_payloads("shield.update");
  if (all.empty()) {
    ADD_FAILURE() << "no shield.update";
    return {};
  }
  return all.back();
}

uint64_t blocked_of(const json::Value& p) { return member(p, "blocked").as_u64().value_or(999); }

// Runs the shield's timers the way the real ones do: each posts ShieldPushDue into the loop.
void fire_shield_timers(Rig& rig) {
  for (const auto& p : rig.timers.pending) EXPECT_EQ(p.thread_name, "velko-shield-push");
  rig.timers.fire_all();
  auto posted = std::move(rig.proxy->posted);
  rig.proxy->posted.clear();
  for (auto& e : posted) {
    if (std::holds_alternative<event::ShieldPushDue>(e)) rig.event(std::move(e));
  }
}

TEST(ShieldShell, CountsPerTabAndShowsTheActiveTabsPage) {
  Rig rig;
  const TabId first = active(rig);
  show(rig, first, "https://www.news.example/cikk");
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"https://other.example/"}})");
  const TabId second = active(rig);
  ASSERT_NE(first, second);
  show(rig, second, "https://other.example/");

  count(rig, first, std::nullopt, true);
  count(rig, first, "script");
  count(rig, first, "script");
  count(rig, first, "image");
  count(rig, second, std::nullopt, true);
  count(rig, second, "subdocument");

  rig.clock.advance(1s);
  rig.send(R"({"type":"tab.activate","payload":{"id":)" + std::to_string(first) + "}}");
  json::Value p = last_shield(rig);
  EXPECT_EQ(member(p, "site").text, "news.example");
  EXPECT_TRUE(member(p, "on").boolean);
  EXPECT_EQ(blocked_of(p), 3u);
  EXPECT_EQ(member(member(p, "by_type"), "script").as_u64(), 2u);
  EXPECT_EQ(member(member(p, "by_type"), "image").as_u64(), 1u);
  EXPECT_EQ(member(p, "by_type").find("subdocument"), nullptr);

  rig.send(R"({"type":"tab.activate","payload":{"id":)" + std::to_string(second) + "}}");
  p = last_shield(rig);
  EXPECT_EQ(member(p, "site").text, "other.example");
  EXPECT_EQ(blocked_of(p), 1u);
  EXPECT_EQ(member(member(p, "by_type"), "subdocument").as_u64(), 1u);

  // A background tab's blocks are counted but not pushed.
  rig.clock.advance(1s);
  const size_t before = rig.chrome_payloads("shield.update").size();
  count(rig, first, "script");
  EXPECT_EQ(rig.chrome_payloads("shield.update").size(), before);
  EXPECT_EQ(rig.shell->shield_pages[first].blocked, 4u);

  // A closed tab's late reports count for nothing.
  rig.send(R"({"type":"tab.close","payload":{"id":)" + std::to_string(first) + "}}");
  count(rig, first, "script");
  EXPECT_FALSE(rig.shell->shield_pages.contains(first));
}

// Lets the throttle's interval pass and runs its timer, so the last change is on the page.
void settle(Rig& rig) {
  rig.clock.advance(kShieldPushInterval);
  fire_shield_timers(rig);
}

TEST(ShieldShell, ANewMainFrameDocumentStartsTheCountAgain) {
  Rig rig;
  const TabId tab = active(rig);
  show(rig, tab, "https://news.example/a");
  count(rig, tab, std::nullopt, true);
  for (int i = 0; i < 5; ++i) count(rig, tab, "script");
  settle(rig);
  EXPECT_EQ(blocked_of(last_shield(rig)), 5u);
  count(rig, tab, std::nullopt, true);  // the next page's document request
  settle(rig);
  EXPECT_EQ(blocked_of(last_shield(rig)), 0u);
  EXPECT_EQ(member(last_shield(rig), "by_type").members.size(), 0u);
  count(rig, tab, "document", true);  // a blocked page: its own request counts on it
  settle(rig);
  EXPECT_EQ(blocked_of(last_shield(rig)), 1u);
  EXPECT_EQ(member(member(last_shield(rig), "by_type"), "document").as_u64(), 1u);
}

TEST(ShieldShell, PushesAreThrottledByTheClockAndTheLastCountAlwaysArrives) {
  Rig rig;
  const TabId tab = active(rig);
  show(rig, tab, "https://news.example/a");
  rig.clock.advance(1s);
  rig.clear_records();
  count(rig, tab, std::nullopt, true);  // goes out at once
  ASSERT_EQ(rig.chrome_payloads("shield.update").size(), 1u);
  // A burst of 100 blocks in the same instant: no push, one timer.
  for (int i = 0; i < 100; ++i) count(rig, tab, "image");
  EXPECT_EQ(rig.chrome_payloads("shield.update").size(), 1u);
  ASSERT_EQ(rig.timers.pending.size(), 1u);
  EXPECT_LE(rig.timers.pending[0].delay, kShieldPushInterval);
  EXPECT_GT(rig.timers.pending[0].delay, 0ms);
  rig.clock.advance(kShieldPushInterval);
  fire_shield_timers(rig);
  ASSERT_EQ(rig.chrome_payloads("shield.update").size(), 2u);
  EXPECT_EQ(blocked_of(last_shield(rig)), 100u);
  // A steady stream, one block every 10 ms for two seconds, with each timer run when due:
  // at most one push per interval, and the last count still arrives.
  MonotonicTime due{};
  for (int i = 0; i < 200; ++i) {
    rig.clock.advance(10ms);
    if (!rig.timers.pending.empty() && rig.clock.now() >= due) fire_shield_timers(rig);
    const bool waiting = !rig.timers.pending.empty();
    count(rig, tab, "script");
    if (!waiting && !rig.timers.pending.empty()) due = rig.clock.now() + rig.timers.pending[0].delay;
  }
  rig.clock.advance(kShieldPushInterval);
  fire_shield_timers(rig);
  const size_t pushes = rig.chrome_payloads("shield.update").size() - 2;
  EXPECT_GE(pushes, 6u);
  EXPECT_LE(pushes, 9u);
  EXPECT_EQ(blocked_of(last_shield(rig)), 300u);
}

TEST(ShieldShell, TheSwitchIsKeptInTheProfileAndAppliedWithAReload) {
  Rig rig;
  const TabId tab = active(rig);
  show(rig, tab, "https://www.news.example/cikk");
  count(rig, tab, std::nullopt, true);
  count(rig, tab, "script");
  const int reloads = rig.tab_view(tab)->reloads;

  rig.send(R"({"type":"shield.set","payload":{"site":"news.example","on":false}})");
  EXPECT_TRUE(rig.shell->shield_exemptions->contains("news.example"));
  EXPECT_EQ(rig.shield_sites->sites().value(), std::vector<std::string>{"news.example"});
  EXPECT_EQ(rig.tab_view(tab)->reloads, reloads + 1);
  EXPECT_FALSE(member(last_shield(rig), "on").boolean);
  // The request handling reads the same set: the page's listed requests now pass.
  CookieFlag cookies(false);
  ContentRequest ad{"https://ads.example/a.js", "https://www.news.example/cikk", Ctx::Script};
  EXPECT_EQ(decide_shielded_request(ad, cookies, *rig.blocker, *rig.shell->shield_exemptions).action, Action::Proceed);
  // The settings page lists it.
  SettingsSnapshotCell snapshot(settings_snapshot_json(rig.shell->settings));
  InternalPageSources src;
  src.settings_template = "<script>__VELKO_SHIELD_SITES_JSON__</script>";
  src.settings = &snapshot;
  src.shield_exemptions = rig.shell->shield_exemptions.get();
  EXPECT_EQ(serve_internal_request({"velko://settings/", std::nullopt}, src).body,
            R"(<script>["news.example"]</script>)");

  // Turning it back on, from the panel, forgets it and reloads again.
  rig.send(R"({"type":"shield.set","payload":{"site":"news.example","on":true}})");
  EXPECT_FALSE(rig.shell->shield_exemptions->contains("news.example"));
  EXPECT_TRUE(rig.shield_sites->sites().value().empty());
  EXPECT_EQ(rig.tab_view(tab)->reloads, reloads + 2);
  EXPECT_EQ(decide_shielded_request(ad, cookies, *rig.blocker, *rig.shell->shield_exemptions).action, Action::Block);
}

TEST(ShieldShell, KeptExemptionsApplyFromStartUpAndTheSettingsPageRemovesThem) {
  RigOptions options;
  options.exempt_sites = {"news.example", "blog.example"};
  Rig rig(options);
  EXPECT_EQ(rig.shell->shield_exemptions->sites(), (std::vector<std::string>{"blog.example", "news.example"}));
  const TabId tab = active(rig);
  show(rig, tab, "https://news.example/");
  EXPECT_FALSE(member(last_shield(rig), "on").boolean);

  show(rig, tab, "velko://settings/");
  EXPECT_EQ(member(last_shield(rig), "site").text, "");  // no switch on the browser's own pages
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"shield.site_remove","payload":{"site":"news.example"}})",
                                "velko://settings/", protocol::ContentSource::Page));
  EXPECT_EQ(rig.shield_sites->sites().value(), std::vector<std::string>{"blog.example"});
  EXPECT_EQ(rig.shell->shield_exemptions->sites(), std::vector<std::string>{"blog.example"});
}

TEST(ShieldShell, OnlyTheChromePageMayTurnProtectionOff) {
  Rig rig;
  const TabId tab = active(rig);
  show(rig, tab, "https://www.news.example/");
  const std::string off = R"({"type":"shield.set","payload":{"site":"news.example","on":false}})";
  const int reloads = rig.tab_view(tab)->reloads;

  // An ordinary page, by its own scripts or by faking ours: the content bridge drops it.
  EXPECT_FALSE(rig.send_from_tab(off, "https://www.news.example/", protocol::ContentSource::Page));
  EXPECT_FALSE(rig.send_from_tab(off, "https://www.news.example/", protocol::ContentSource::OwnScript));
  // Even an internal page in a tab is not the chrome page.
  EXPECT_TRUE(rig.send_from_tab(off, "velko://settings/", protocol::ContentSource::Page));
  // The panel of another page: the active tab shows news.example, not this site.
  rig.send(R"({"type":"shield.set","payload":{"site":"other.example","on":false}})");
  // Names no address could give.
  rig.send(R"({"type":"shield.site_remove","payload":{"site":""}})");
  rig.send(R"({"type":"shield.site_remove","payload":{"site":"a b"}})");

  EXPECT_TRUE(rig.shell->shield_exemptions->sites().empty());
  EXPECT_TRUE(rig.shield_sites->sites().value().empty());
  EXPECT_EQ(rig.tab_view(tab)->reloads, reloads);

  rig.send(off);
  EXPECT_EQ(rig.shield_sites->sites().value(), std::vector<std::string>{"news.example"});
}

TEST(ShieldShell, TheChoiceOutlivesTheRun) {
  Rig rig;
  show(rig, active(rig), "https://www.news.example/");
  rig.send(R"({"type":"shield.set","payload":{"site":"news.example","on":false}})");
  auto reopened = ShieldSiteStore::open(rig.platform.dirs.data / "history.sqlite");
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->sites().value(), std::vector<std::string>{"news.example"});
}

}  // namespace
}  // namespace velko
