/*
 * Checks how permission requests from web pages are queued, shown, answered and remembered. The
 * first tests call the PermissionPrompts queue directly with made-up times; the later ones run a
 * whole shell in a Rig, where events play the engine and JSON messages play the pages. There a
 * request enters as PermissionRequested, reaches the chrome page as a permission.prompt push, and
 * ends by an answer, a withdrawal, leaving the page or a timeout. What the engine is told collects
 * in the tab view's permission_answers. An answer must carry the id of the question on screen, so
 * tests read it with shown_id first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "shell/internal_pages.h"
#include "shell/layout.h"
#include "shell/permission_prompts.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

using F = PermissionFeature;
using Answer = ViewRecord::PermissionAnswer;

// The port matters: kept answers are filed under the whole origin, while the prompt shows only the
// host, 127.0.0.1.
constexpr const char* kOrigin = "http://127.0.0.1:8080";
const MonotonicTime kT0 = MonotonicTime{} + std::chrono::hours(1);

// ---------------------------------------------------------------- the queue and its policy

TEST(PermissionPrompts, EachTabShowsItsOldestAndABackgroundTabsRequestWaits) {
  PermissionPrompts q;
  auto a = q.add(1, "https://a.example", "https://a.example", F::Camera);
  auto b = q.add(1, "https://a.example", "https://a.example", F::Notifications);
  auto c = q.add(2, "https://c.example", "https://c.example", F::Geolocation);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  // The same question again joins the one waiting: one answer serves both.
  bool refuse = true;
  // A nullopt from add can mean joined or refused, and only the out-parameter tells them apart. It
  // starts as true here, so the check below proves that add wrote false.
  EXPECT_EQ(q.add(1, "https://a.example", "https://a.example", F::Camera, &refuse), std::nullopt);
  EXPECT_FALSE(refuse);

  EXPECT_EQ(q.show(1, kT0), (ShownPermission{*a, "a.example", F::Camera}));
  EXPECT_EQ(q.show(std::nullopt, kT0), std::nullopt);
  EXPECT_EQ(q.show(3, kT0), std::nullopt);
  // take removes the request it returns, which is why a second take of the same id fails and the
  // tab's next oldest request, b, comes up below.
  auto taken = q.take(*a);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->tab, 1u);
  EXPECT_EQ(taken->feature, F::Camera);
  EXPECT_EQ(q.take(*a), std::nullopt) << "answered once";
  EXPECT_EQ(q.take(999), std::nullopt) << "never given";
  EXPECT_EQ(q.show(1, kT0)->id, *b);
  EXPECT_TRUE(q.waiting(2));
  EXPECT_EQ(q.show(2, kT0)->site, "c.example");
}

TEST(PermissionPrompts, OnlyTimeOnScreenCountsTowardsTheTimeout) {
  PermissionPrompts q;
  auto front = q.add(1, "https://a.example", "https://a.example", F::Camera);
  auto background = q.add(2, "https://b.example", "https://b.example", F::Camera);
  (void)q.show(1, kT0);
  // The first show at kT0 started this request's time. One second short of kTimeout nothing
  // expires; at exactly kT0 + kTimeout it does, so the limit is inclusive.
  const auto almost = kT0 + PermissionPrompts::kTimeout - std::chrono::seconds(1);
  EXPECT_TRUE(q.expire(almost).empty());
  auto gone = q.expire(kT0 + PermissionPrompts::kTimeout);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].id, *front);
  // The background tab's request was never shown: it still waits, however long.
  EXPECT_TRUE(q.expire(kT0 + std::chrono::hours(10)).empty());
  // Its time starts with this show, not with add, so it ends at ten hours plus kTimeout.
  EXPECT_EQ(q.show(2, kT0 + std::chrono::hours(10))->id, *background);
  EXPECT_EQ(q.expire(kT0 + std::chrono::hours(10) + PermissionPrompts::kTimeout).size(), 1u);
  EXPECT_FALSE(q.waiting(2));
}

TEST(PermissionPrompts, LeavingThePageOrAWithdrawalEndsTheRequestsAndAFloodIsRefused) {
  PermissionPrompts q;
  // A different port each time makes a different origin, so no request joins an earlier one and
  // the tab really holds kMaxWaiting of them.
  for (int i = 0; i < int(PermissionPrompts::kMaxWaiting); ++i) {
    ASSERT_TRUE(q.add(1, "https://a.example", "https://a.example:" + std::to_string(1000 + i), F::Camera));
  }
  bool refuse = false;
  EXPECT_EQ(q.add(1, "https://a.example", "https://a.example:9", F::Camera, &refuse), std::nullopt);
  EXPECT_TRUE(refuse);
  // Withdrawal goes by tab, origin and feature instead of by id, and the origin must match the
  // third argument of add, the one with the port. A second try finds nothing.
  auto withdrawn = q.withdraw(1, "https://a.example:1000", F::Camera);
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(q.withdraw(1, "https://a.example:1000", F::Camera), std::nullopt);
  // The removed requests are returned, so the caller can still refuse them; one was withdrawn
  // already, hence the minus one.
  EXPECT_EQ(q.page_left(1).size(), PermissionPrompts::kMaxWaiting - 1);
  EXPECT_FALSE(q.waiting(1));
  EXPECT_TRUE(q.page_left(1).empty());
}

TEST(PermissionPrompts, FeaturesHaveHungarianNamesAndOnlyRecordingOnesMarkTheTab) {
  struct Case {
    F feature;
    std::string_view label;
    bool captures;
  };
  // The labels are what the prompt shows, so they are compared letter by letter. Pointer lock
  // needs permission but records nothing, so it does not count as capturing.
  for (const Case& c : std::vector<Case>{{F::Notifications, "értesítések", false},
                                         {F::Geolocation, "tartózkodási hely", false},
                                         {F::Microphone, "mikrofon", true},
                                         {F::Camera, "kamera", true},
                                         {F::CameraAndMicrophone, "kamera és mikrofon", true},
                                         {F::Screen, "képernyőmegosztás", true},
                                         {F::ScreenWithAudio, "képernyőmegosztás hanggal", true},
                                         {F::PointerLock, "egérmutató rögzítése", false}}) {
    EXPECT_EQ(permission_feature_label(c.feature), c.label);
    EXPECT_EQ(permission_feature_captures(c.feature), c.captures) << c.label;
  }
}

// ---------------------------------------------------------------- the shell

std::vector<std::string> prompt_pushes(Rig& rig) {
  // The payloads stay in the order they were pushed, so back() is what the chrome page shows now.
  // An id of 0 there means that no question is up.
  std::vector<std::string> out;
  for (const auto& p : rig.chrome_payloads("permission.prompt")) out.push_back(json::to_compact(p));
  return out;
}

std::string shown_prompt(uint64_t id, std::string_view feature, std::string_view label) {
  return R"({"id":)" + std::to_string(id) + R"(,"site":"127.0.0.1","feature":")" + std::string(feature) +
         R"(","label":")" + std::string(label) + R"("})";
}

// rig.send speaks as the chrome page, the one sender whose answers count; messages from a tab's
// page go through send_from_tab.
void answer(Rig& rig, uint64_t id, bool allow, bool remember) {
  rig.send(R"({"type":"permission.answer","payload":{"id":)" + std::to_string(id) + R"(,"allow":)" +
           (allow ? "true" : "false") + R"(,"remember":)" + (remember ? "true" : "false") + "}}");
}

// 0 stands for no question, in the shell's push as well, so a test that goes on to answer needs an
// id other than 0.
uint64_t shown_id(Rig& rig) { return rig.shell->shown_permission ? rig.shell->shown_permission->id : 0; }

TEST(PermissionScenarios, TheQuestionHangsUnderTheAddressBoxAndAKeptAnswerIsGivenWithoutAsking) {
  Rig rig;
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/oldal"});
  const Rect before = *rig.tab_view(0)->bounds;
  rig.clear_records();
  rig.event(event::PermissionRequested{0, kOrigin, F::Notifications});
  const uint64_t id = shown_id(rig);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(prompt_pushes(rig), (std::vector<std::string>{shown_prompt(id, "notifications", "értesítések")}));
  // The chrome strip grows by the question's row; the page moves down under it.
  const Rect during = *rig.tab_view(0)->bounds;
  // The row height is scaled by the window's factor first, so the sums below are in the same units
  // as the view's bounds.
  const int row = scaled_length(rig.shell->window->scale_factor(), kPermissionPromptHeight);
  EXPECT_EQ(during.y, before.y + row);
  // The height shrinks by what y gained, so the page's bottom edge stays where it was.
  EXPECT_EQ(during.height, before.height - row);
  EXPECT_TRUE(rig.tab_view(0)->permission_answers.empty()) << "the page waits for the person";

  answer(rig, id, true, true);
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{kOrigin, F::Notifications, true}}));
  EXPECT_EQ(prompt_pushes(rig).back(), R"({"id":0,"site":"","feature":"","label":""})");
  EXPECT_EQ(*rig.tab_view(0)->bounds, before);
  const auto file = rig.platform.dirs.data / "site_permissions.json";
  EXPECT_EQ(*fs::read_file(file), R"({"version":1,"sites":{"http://127.0.0.1:8080":{"notifications":"allow"}}})"
                                  "\n");

  // The site asks again (another visit): the kept answer, no question.
  rig.clear_records();
  rig.tab_view(0)->permission_answers.clear();
  rig.event(event::PermissionRequested{0, kOrigin, F::Notifications});
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{kOrigin, F::Notifications, true}}));
  EXPECT_TRUE(prompt_pushes(rig).empty());

  // The next run reads the same file.
  EXPECT_EQ(SitePermissions(file).answer(kOrigin, F::Notifications), true);
}

TEST(PermissionScenarios, OnlyTheChromePageAnswersAndOnlyTheQuestionItShows) {
  Rig rig;
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/oldal"});
  rig.event(event::PermissionRequested{0, kOrigin, F::Camera});
  rig.event(event::PermissionRequested{0, kOrigin, F::Geolocation});
  const uint64_t first = shown_id(rig);
  rig.clear_records();

  // A page, even an internal one, cannot answer; nor can the chrome page answer a
  // question it is not showing.
  EXPECT_FALSE(rig.send_from_tab(
      R"({"type":"permission.answer","payload":{"id":)" + std::to_string(first) + R"(,"allow":true,"remember":true}})",
      "http://127.0.0.1:8080/oldal"));
  // The return value is not checked for the settings page; the proof is in the effect. Below, no
  // answer has been recorded and the same question is still up.
  rig.send_from_tab(
      R"({"type":"permission.answer","payload":{"id":)" + std::to_string(first) + R"(,"allow":true,"remember":true}})",
      "velko://localhost/settings/");
  // first + 1 is a guess at the id of the waiting question and 0 means no question; neither is the
  // one on screen.
  answer(rig, first + 1, true, true);
  answer(rig, 0, true, true);
  EXPECT_TRUE(rig.tab_view(0)->permission_answers.empty());
  EXPECT_EQ(shown_id(rig), first);

  answer(rig, first, false, false);
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{kOrigin, F::Camera, false}}));
  const uint64_t second = shown_id(rig);
  EXPECT_NE(second, first);
  EXPECT_EQ(prompt_pushes(rig).back(), shown_prompt(second, "geolocation", "tartózkodási hely"));
  // The stale id again: nothing.
  answer(rig, first, true, true);
  // Still the one camera answer: the old id did not spill over onto the geolocation question now
  // showing.
  EXPECT_EQ(rig.tab_view(0)->permission_answers.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(rig.platform.dirs.data / "site_permissions.json"))
      << "an answer without remembering is not kept";
}

TEST(PermissionScenarios, BackgroundRequestsWaitForTheirTabAndLeavingThePageRefusesThem) {
  Rig rig;
  // The new tab gets id 1 and comes to the front, which puts tab 0 in the background.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/masik"}})");
  rig.clear_records();
  rig.event(event::PermissionRequested{0, kOrigin, F::Microphone});
  EXPECT_TRUE(prompt_pushes(rig).empty()) << "tab 0 is in the background";
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  ASSERT_EQ(prompt_pushes(rig).size(), 1u);
  EXPECT_EQ(prompt_pushes(rig).back(), shown_prompt(shown_id(rig), "microphone", "mikrofon"));
  // Hiding is not answering: the request stays queued, and it is the URL change below that refuses
  // it.
  rig.send(R"({"type":"tab.activate","payload":{"id":1}})");
  EXPECT_EQ(shown_id(rig), 0u);

  // The page is left: refused, and it does not come back with the tab.
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/harmadik"});
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{kOrigin, F::Microphone, false}}));
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_EQ(shown_id(rig), 0u);

  // The engine withdraws a request: it goes without an answer.
  rig.event(event::PermissionRequested{0, kOrigin, F::Camera});
  ASSERT_NE(shown_id(rig), 0u);
  rig.event(event::PermissionCanceled{0, kOrigin, F::Camera});
  EXPECT_EQ(shown_id(rig), 0u);
  // The one entry is the microphone refusal from before; the canceled camera request added
  // nothing.
  EXPECT_EQ(rig.tab_view(0)->permission_answers.size(), 1u);
}

TEST(PermissionScenarios, AnUnansweredQuestionIsRefusedAfterFiveMinutesOnScreen) {
  Rig rig;
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/oldal"});
  rig.event(event::PermissionRequested{0, kOrigin, F::Geolocation});
  // Moving the clock does nothing by itself; requests expire when a Tick is handled. At four
  // minutes the question stays, at 4 + 1 = 5 it is refused.
  rig.clock.advance(std::chrono::minutes(4));
  rig.event(event::Tick{});
  EXPECT_NE(shown_id(rig), 0u);
  EXPECT_TRUE(rig.tab_view(0)->permission_answers.empty());
  rig.clock.advance(std::chrono::minutes(1));
  rig.event(event::Tick{});
  EXPECT_EQ(shown_id(rig), 0u);
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{kOrigin, F::Geolocation, false}}));
}

TEST(PermissionScenarios, ATabThatRecordsShowsItInTheStripUntilItsPageIsLeft) {
  Rig rig;
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/hivas"});
  rig.event(event::PermissionRequested{0, kOrigin, F::CameraAndMicrophone});
  rig.clear_records();
  answer(rig, shown_id(rig), true, false);
  auto updates = rig.chrome_payloads("tabs.update");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(member(member(updates.back(), "tabs").items[0], "capture").text, "camera-microphone");
  // A recording tab does not fall asleep in the background.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/masik"}})");
  rig.clock.advance(std::chrono::hours(5));
  rig.event(event::Tick{});
  EXPECT_TRUE(rig.has_live_view(0));

  // Typing another address leaves the page.
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  // No UrlChanged event is sent here, so the mark must go as soon as the navigation starts.
  rig.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/vege"}})");
  updates = rig.chrome_payloads("tabs.update");
  EXPECT_EQ(member(updates.back(), "tabs").items[0].find("capture"), nullptr);
}

TEST(PermissionScenarios, NonWebPagesAreRefusedAndTheSettingsPageForgetsAnswers) {
  Rig rig;
  rig.event(event::PermissionRequested{0, "file:///tmp/a.html", F::Camera});
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{"file:///tmp/a.html", F::Camera, false}}));
  EXPECT_EQ(shown_id(rig), 0u);

  ASSERT_TRUE(rig.shell->site_permissions.set(kOrigin, F::Notifications, false));
  ASSERT_TRUE(rig.shell->site_permissions.set(kOrigin, F::Camera, true));
  rig.tab_view(0)->permission_answers.clear();
  // A web page cannot make the browser forget; the settings page can.
  EXPECT_FALSE(rig.send_from_tab(
      R"({"type":"permission.remove","payload":{"origin":"http://127.0.0.1:8080","feature":"notifications"}})",
      "http://127.0.0.1:8080/"));
  // answer has three outcomes: true for allowed, false for refused and nullopt for nothing kept.
  // False here means that the refusal is still stored.
  EXPECT_EQ(rig.shell->site_permissions.answer(kOrigin, F::Notifications), false);
  EXPECT_TRUE(rig.send_from_tab(
      R"({"type":"permission.remove","payload":{"origin":"http://127.0.0.1:8080","feature":"notifications"}})",
      "velko://localhost/settings/"));
  EXPECT_EQ(rig.shell->site_permissions.answer(kOrigin, F::Notifications), std::nullopt);
  EXPECT_EQ(rig.shell->site_permissions.answer(kOrigin, F::Camera), true);
  // The engine forgets its own copy too, so the site asks again.
  EXPECT_EQ(rig.tab_view(0)->permission_answers, (std::vector<Answer>{{kOrigin, F::Notifications, std::nullopt}}));
  rig.event(event::PermissionRequested{0, kOrigin, F::Notifications});
  EXPECT_NE(shown_id(rig), 0u);
  // Names the store would not have written are ignored.
  for (const char* bad : {R"({"origin":"http://127.0.0.1:8080/x","feature":"camera"})",
                          R"({"origin":"http://127.0.0.1:8080","feature":"clipboard"})"}) {
    // The first has a path after the origin, the second an unknown feature. The camera answer is
    // the witness: trimming the path off would have deleted it.
    rig.send_from_tab(std::string(R"({"type":"permission.remove","payload":)") + bad + "}",
                      "velko://localhost/settings/");
  }
  EXPECT_EQ(rig.shell->site_permissions.answer(kOrigin, F::Camera), true);
}

TEST(PermissionScenarios, TheSettingsPageListsTheKeptAnswers) {
  std::vector<KeptPermission> kept{{"http://127.0.0.1:8080", F::Camera, true},
                                   {"https://b.example", F::Notifications, false}};
  // origin keeps the port because permission.remove needs it to name the entry; site is the host
  // alone, for display.
  EXPECT_EQ(
      site_permissions_json(kept),
      R"([{"origin":"http://127.0.0.1:8080","site":"127.0.0.1","feature":"camera","label":"kamera","allow":true},)"
      R"({"origin":"https://b.example","site":"b.example","feature":"notifications","label":"értesítések","allow":false}])");
  EXPECT_EQ(site_permissions_json({}), "[]");
}

}  // namespace
}  // namespace velko::testing
