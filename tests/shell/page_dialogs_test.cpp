/*
 * Checks the dialogs that pages raise, first in the bookkeeping class alone and then through the
 * whole shell. The bookkeeping keeps a queue for each tab, decides which dialog is shown, and
 * tracks silencing and the count of the page's dialogs until the page is left. In the shell
 * scenarios a dialog arrives as an event, is pushed to the HUD when its tab is active, and is
 * closed by a dialog.answer message carrying its id. A dialog marked as waiting must also get a
 * reply in its view's record, whether a person answered it or it was dropped unshown. Dialog ids
 * tie these steps together, so each test numbers its own requests.
 */
#include "shell/page_dialogs.h"

#include <gtest/gtest.h>

#include "shell/rig.h"

namespace velko::testing {
namespace {

DialogRequest ask(uint64_t id, TabId tab, DialogKind kind = DialogKind::Alert, std::string message = "szia") {
  return DialogRequest{id, tab, kind, "http://127.0.0.1:8080/oldal", std::move(message), ""};
}

// ---------------------------------------------------------------- the bookkeeping

TEST(PageDialogs, SiteIsTheHostNameOrTheWholeOriginCut) {
  // The port is left out of the site name.
  EXPECT_EQ(dialog_site("http://127.0.0.1:8080/x"), "127.0.0.1");
  EXPECT_EQ(dialog_site("https://Példa.hu/"), "xn--plda-bpa.hu");
  EXPECT_EQ(dialog_site("data:text/html,x"), "data:text/html,x");
  const std::string long_origin = "data:" + std::string(100, 'a');
  // The text is 105 bytes long: the first 80 stay and the ellipsis marks the cut.
  EXPECT_EQ(dialog_site(long_origin), long_origin.substr(0, 80) + "…");
  // Never cut inside a character.
  const std::string accents = "data:" + std::string(74, 'a') + "ééééé";
  // "data:" and 74 letters make 79 bytes, and each é takes two. A cut at 80 would split the first
  // é, so it moves back to 79.
  EXPECT_EQ(dialog_site(accents), accents.substr(0, 79) + "…");
}

// The order of arrival decides within a tab, and tabs do not hold each other up: tab 9 shows
// dialog 3 while tab 7 is still on dialog 1.
TEST(PageDialogs, EachTabShowsItsOldestAndOnlyTheActiveOneIsOnScreen) {
  PageDialogs d;
  EXPECT_TRUE(d.request(ask(1, 7, DialogKind::Alert, "első")));
  EXPECT_TRUE(d.request(ask(2, 7, DialogKind::Confirm, "második")));
  EXPECT_TRUE(d.request(ask(3, 9, DialogKind::Prompt, "másik lap")));
  auto on7 = d.shown(7);
  ASSERT_TRUE(on7);
  EXPECT_EQ(*on7, (ShownDialog{1, DialogKind::Alert, "127.0.0.1", "első", false, false, ""}));
  EXPECT_EQ(d.shown(9)->id, 3u);
  // With no active tab, or a tab without dialogs, there is nothing to show, which is not an error.
  EXPECT_EQ(d.shown(std::nullopt), std::nullopt);
  EXPECT_EQ(d.shown(8), std::nullopt);

  EXPECT_EQ(d.close(1, true, false), (ClosedDialog{7, DialogKind::Alert, true, false, {}}));
  // An answer can arrive twice. The second finds no such id and must not close the dialog that has
  // moved up since.
  EXPECT_EQ(d.close(1, true, false), std::nullopt) << "closed once";
  auto next = d.shown(7);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, 2u);
  EXPECT_TRUE(next->offer_suppress) << "the page's second dialog offers silencing";
  EXPECT_EQ(d.close(2, true, false)->kind, DialogKind::Confirm);
  // Closing dialog 2 empties tab 7, and the dialog of tab 9 is untouched by it.
  EXPECT_FALSE(d.waiting(7));
  EXPECT_TRUE(d.waiting(9));
}

// Dialogs 1 to 4 wait in one tab. Closing 1 moves 2 up, which may offer silencing; accepting that
// silences the page and removes 3 and 4 without their being shown.
TEST(PageDialogs, SilencingDropsThePagesDialogsUntilThePageIsLeft) {
  PageDialogs d;
  for (uint64_t id = 1; id <= 4; ++id) ASSERT_TRUE(d.request(ask(id, 1)));
  // The first dialog offers nothing: asking to silence it changes nothing.
  d.close(1, true, true);
  EXPECT_FALSE(d.silenced(1));
  ASSERT_EQ(d.shown(1)->id, 2u);
  d.close(2, true, true);
  EXPECT_TRUE(d.silenced(1));
  EXPECT_FALSE(d.waiting(1)) << "the page's other waiting dialogs went too";
  // While the page is silenced, request returns false and keeps nothing, so the caller knows that
  // this dialog will not be shown.
  EXPECT_FALSE(d.request(ask(5, 1, DialogKind::Confirm)));
  EXPECT_EQ(d.shown(1), std::nullopt);
  // The "not responding" question is the browser's, not the page's: it still comes.
  EXPECT_TRUE(d.request(ask(6, 1, DialogKind::Unresponsive)));
  // Leaving resets the tab's whole state: the waiting question 6 goes, the silence ends and the
  // count restarts.
  d.page_left(1);
  EXPECT_FALSE(d.silenced(1));
  EXPECT_FALSE(d.waiting(1));
  ASSERT_TRUE(d.request(ask(7, 1)));
  EXPECT_FALSE(d.shown(1)->offer_suppress) << "a new page starts its count over";
}

TEST(PageDialogs, AFloodIsCutAndLongTextsAreShortened) {
  PageDialogs d;
  size_t kept = 0;
  // Each accepted request adds one. None is closed in the loop, so the sum is how many one tab may
  // have waiting.
  for (uint64_t id = 1; id <= 100; ++id) kept += d.request(ask(id, 3));
  EXPECT_EQ(kept, PageDialogs::kMaxWaiting);
  PageDialogs e;
  ASSERT_TRUE(e.request(ask(1, 3, DialogKind::Alert, std::string(20000, 'x'))));
  // Of 20000 letters the first 10000 are kept, with an ellipsis after them.
  EXPECT_EQ(e.shown(3)->message, std::string(10000, 'x') + "…");
}

TEST(PageDialogs, TheNotRespondingQuestionComesFirstOnceAndCanBeWithdrawn) {
  PageDialogs d;
  ASSERT_TRUE(d.request(ask(1, 2)));
  ASSERT_TRUE(d.request(ask(2, 2, DialogKind::Unresponsive)));
  EXPECT_FALSE(d.request(ask(3, 2, DialogKind::Unresponsive))) << "one question per tab";
  // The question jumps ahead of alert 1, which arrived earlier: a page that does not respond
  // should not hide it behind its own dialog.
  EXPECT_EQ(d.shown(2)->kind, DialogKind::Unresponsive);
  EXPECT_FALSE(d.shown(2)->offer_suppress);
  // Withdrawn by tab, not by id, which works because a tab has at most one such question. The
  // alert it had covered is shown again.
  d.withdraw_unresponsive(2);
  EXPECT_EQ(d.shown(2)->id, 1u);
}

TEST(PageDialogs, TheLeaveQuestionIsOnePerTabAndNeverSilenced) {
  PageDialogs d;
  ASSERT_TRUE(d.request(ask(1, 4)));
  ASSERT_TRUE(d.request(ask(2, 4)));
  // Two ordinary dialogs are needed to silence the page, because the offer comes only with the
  // second.
  d.close(1, true, false);
  d.close(2, true, true);
  ASSERT_TRUE(d.silenced(4));
  // A silenced page still asks before it is left: the person decides, not the page.
  ASSERT_TRUE(d.request(ask(3, 4, DialogKind::Leave)));
  EXPECT_FALSE(d.request(ask(4, 4, DialogKind::Leave))) << "one question per tab";
  EXPECT_EQ(*d.shown(4), (ShownDialog{3, DialogKind::Leave, "127.0.0.1", "szia", false, false, ""}));
  d.close(3, false, true);
  EXPECT_FALSE(d.waiting(4));

  // It neither counts toward the page's dialogs nor offers to silence the page.
  PageDialogs e;
  ASSERT_TRUE(e.request(ask(1, 4, DialogKind::Leave)));
  ASSERT_TRUE(e.request(ask(2, 4, DialogKind::Leave)) == false);
  // The last argument asks for silencing, and for a leave question it is ignored.
  e.close(1, true, true);
  EXPECT_FALSE(e.silenced(4));
  ASSERT_TRUE(e.request(ask(3, 4)));
  EXPECT_FALSE(e.shown(4)->offer_suppress) << "still the page's first dialog";
  // Leaving the page drops it with the rest.
  ASSERT_TRUE(e.request(ask(4, 4, DialogKind::Leave)));
  // Both the alert 3 and the leave question 4 were waiting here, and both must go.
  e.page_left(4);
  EXPECT_FALSE(e.waiting(4));
}

// ---------------------------------------------------------------- through the shell

std::vector<std::string> hud_dialog_pushes(Rig& rig) {
  // Turns the HUD's record into short strings, in order, leaving out pushes that are not about
  // dialogs. It reads everything since the last clear_records, so the tests compare a whole
  // history or just its end. A dialog without a message leaves a space at the end, as in "show
  // leave ".
  std::vector<std::string> out;
  for (const auto& p : rig.hud().pushes()) {
    const std::string type = member(p, "type").text;
    if (type == "dialog.hide") out.push_back("hide");
    if (type == "dialog.show") {
      const auto& pl = member(p, "payload");
      out.push_back("show " + member(pl, "kind").text + " " + member(pl, "message").text +
                    (member(pl, "offer_suppress").boolean ? " +suppress" : ""));
    }
  }
  return out;
}

// The same request as ask, wrapped as the event with which a view reports it to the shell.
event::DialogRequested page_ask(uint64_t id, TabId tab, DialogKind kind, std::string message) {
  return event::DialogRequested{ask(id, tab, kind, std::move(message))};
}

TEST(PageDialogScenarios, ANoticeCoversItsTabsContentAndFollowsTheTab) {
  Rig rig;
  // Read before the dialog appears, as the HUD must later cover exactly this area.
  const Rect content = *rig.tab_view(0)->bounds;
  rig.clear_records();
  rig.event(page_ask(1, 0, DialogKind::Alert, "helló"));
  EXPECT_EQ(hud_dialog_pushes(rig), (std::vector<std::string>{"show alert helló"}));
  EXPECT_EQ(*rig.hud().bounds, content);
  EXPECT_TRUE(rig.hud().visible);
  EXPECT_EQ(rig.hud().focus_moves, 1);

  // Another tab: the notice goes; back again: it returns.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/masik"}})");
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_EQ(hud_dialog_pushes(rig), (std::vector<std::string>{"show alert helló", "hide", "show alert helló"}));
  // A background tab's dialog waits until the tab is shown.
  rig.event(page_ask(2, 1, DialogKind::Confirm, "háttér"));
  // Still three pushes: the dialog of tab 1 arrived while tab 0 was active and is only queued.
  EXPECT_EQ(hud_dialog_pushes(rig).size(), 3u);
  // Dialog 1 is answered while tab 0 is active. An answer counts only for the dialog on screen.
  rig.send(R"({"type":"dialog.answer","payload":{"id":1,"accepted":true,"suppress":false}})");
  rig.send(R"({"type":"tab.activate","payload":{"id":1}})");
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "show confirm háttér");
  EXPECT_EQ(*rig.hud().bounds, content);

  // Leaving the page (a new document, not just a fragment) dismisses it.
  rig.event(event::UrlChanged{1, "http://127.0.0.1:8080/masik#resz"});
  // Only the fragment changed, so the document and its dialog stay. The next address is a new
  // document and drops it.
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "show confirm háttér");
  rig.event(event::UrlChanged{1, "http://127.0.0.1:8080/harmadik"});
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "hide");
  EXPECT_FALSE(rig.hud().visible) << "back to its corner, with nothing to show there";
}

TEST(PageDialogScenarios, SilencingAndClosingTheTab) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/a"}})");
  rig.clear_records();
  for (uint64_t id = 1; id <= 3; ++id) rig.event(page_ask(id, 1, DialogKind::Alert, "kör " + std::to_string(id)));
  rig.send(R"({"type":"dialog.answer","payload":{"id":1,"accepted":true,"suppress":false}})");
  rig.send(R"({"type":"dialog.answer","payload":{"id":2,"accepted":true,"suppress":true}})");
  rig.event(page_ask(4, 1, DialogKind::Alert, "csendben"));
  // Dialog 2 replaces 1 directly, with no hide between them. The hide comes when silencing leaves
  // the tab without dialogs: 3 was dropped from the queue and 4 was turned away.
  EXPECT_EQ(hud_dialog_pushes(rig),
            (std::vector<std::string>{"show alert kör 1", "show alert kör 2 +suppress", "hide"}));

  // Silence belongs to one tab. Tab 1 is silenced, yet this dialog of tab 0 is kept and shown once
  // its tab is active.
  rig.event(page_ask(5, 0, DialogKind::Alert, "első lap"));
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "show alert első lap");
  // Closing the tab has to take its dialog off the screen and out of the queue, since no answer
  // could reach it afterwards.
  rig.send(R"({"type":"tab.close","payload":{"id":0}})");
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "hide");
  EXPECT_FALSE(rig.shell->dialogs.waiting(0));
}

// The shell raises this question itself from the Unresponsive event, whose flag says whether the
// tab is stuck. Accepting the answer closes the tab and refusing it goes on waiting.
TEST(PageDialogScenarios, ABusyTabIsAskedAboutAndItsOkClosesIt) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/busy"}})");
  rig.clear_records();
  rig.event(event::Unresponsive{1, true});
  auto pushes = hud_dialog_pushes(rig);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0], "show unresponsive ");
  // It answers again: the question goes by itself.
  rig.event(event::Unresponsive{1, false});
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "hide");
  // Waiting keeps the tab; closing closes it.
  rig.event(event::Unresponsive{1, true});
  // The shell picked this id, not the test, so it has to be read from the dialog on screen before
  // the answer is put together.
  auto id = rig.shell->shown_dialog->id;
  // The HUD's script holds the id as a number and posts it back; above 2^53 it would come
  // back rounded and the answer would match no question.
  EXPECT_LE(id, (uint64_t{1} << 53) - 1);
  rig.send(R"({"type":"dialog.answer","payload":{"id":)" + std::to_string(id) +
           R"(,"accepted":false,"suppress":false}})");
  EXPECT_EQ(rig.shell->tabs.size(), 2u);
  rig.event(event::Unresponsive{1, true});
  // Read again, because the new question need not carry the id of the one just answered.
  id = rig.shell->shown_dialog->id;
  rig.send(R"({"type":"dialog.answer","payload":{"id":)" + std::to_string(id) +
           R"(,"accepted":true,"suppress":false}})");
  EXPECT_EQ(rig.shell->tabs.size(), 1u);
  EXPECT_FALSE(rig.shell->tabs.get(1));
  // The record of the closed view can still be read, which lets the test check that the view
  // itself was closed and not just taken off the tab list.
  EXPECT_TRUE(rig.tab_view(1)->closed);
}

TEST(PageDialogScenarios, WithoutAHudNothingIsShownAndAWebPageCannotAnswer) {
  RigOptions no_hud;
  no_hud.with_hud = false;
  Rig quiet(no_hud);
  // With no HUD there would be nobody to answer, so the dialog must not stay in the queue.
  quiet.event(page_ask(1, 0, DialogKind::Alert, "x"));
  EXPECT_FALSE(quiet.shell->dialogs.waiting(0));

  Rig rig;
  rig.event(page_ask(1, 0, DialogKind::Alert, "x"));
  EXPECT_FALSE(rig.send_from_tab(R"({"type":"dialog.answer","payload":{"id":1,"accepted":true,"suppress":true}})",
                                 "http://127.0.0.1:8080/"));
  // The refused message asked to accept and to silence. The dialog still waiting shows that
  // neither happened.
  EXPECT_TRUE(rig.shell->dialogs.waiting(0));
}

// A dialog whose page is blocked until the view gets a reply. The value is the text a prompt
// starts with.
event::DialogRequested held_ask(uint64_t id, TabId tab, DialogKind kind, std::string message, std::string value = "") {
  DialogRequest r = ask(id, tab, kind, std::move(message));
  r.waits = true;
  r.value = std::move(value);
  return event::DialogRequested{std::move(r)};
}

using Reply = ViewRecord::DialogReply;

TEST(PageDialogScenarios, AHeldDialogGetsThePersonsAnswer) {
  Rig rig;
  rig.clear_records();
  rig.event(held_ask(1, 0, DialogKind::Prompt, "Neved?", "alap"));
  // A copy, so it stays valid when later events add to the HUD's record.
  const json::Value pl = member(rig.hud().pushes().back(), "payload");
  EXPECT_TRUE(member(pl, "waits").boolean);
  EXPECT_EQ(member(pl, "value").text, "alap");
  EXPECT_TRUE(rig.tab_view(0)->dialog_replies.empty()) << "the page waits for the person";

  // The id in each reply is a placeholder, filled in when the case runs. Text is passed on only
  // from an accepted prompt: a refused prompt and a confirm both reply with an empty text, even if
  // the HUD sent one.
  struct Case {
    DialogKind kind;
    std::string answer;  // the HUD's payload after the id
    Reply reply;
  };
  const Case cases[] = {
      {DialogKind::Prompt, R"("accepted":true,"suppress":false,"text":"Éva")", {0, true, "Éva"}},
      {DialogKind::Prompt, R"("accepted":false,"suppress":false,"text":"nem küldi")", {0, false, ""}},
      {DialogKind::Confirm, R"("accepted":true,"suppress":false,"text":"nem prompt")", {0, true, ""}},
      {DialogKind::Confirm, R"("accepted":false,"suppress":false)", {0, false, ""}},
      {DialogKind::Alert, R"("accepted":true,"suppress":false)", {0, true, ""}},
  };
  // Dialog 1 is the prompt already on screen. The loop raises the number before each request, so
  // its cases use 2 to 6.
  uint64_t id = 1;
  rig.send(R"({"type":"dialog.answer","payload":{"id":1,"accepted":true,"suppress":false,"text":"első"}})");
  ASSERT_EQ(rig.tab_view(0)->dialog_replies, (std::vector<Reply>{{1, true, "első"}}));
  for (const Case& c : cases) {
    // Emptied for each case, so the comparison also fails if a dialog gets two replies.
    rig.tab_view(0)->dialog_replies.clear();
    rig.event(held_ask(++id, 0, c.kind, "?"));
    rig.send(R"({"type":"dialog.answer","payload":{"id":)" + std::to_string(id) + "," + c.answer + "}}");
    Reply want = c.reply;
    want.id = id;
    EXPECT_EQ(rig.tab_view(0)->dialog_replies, std::vector<Reply>{want}) << c.answer;
  }
}

// A page's script stands still until its reply comes, so a dialog that will not be shown has to be
// refused at once instead of forgotten.
TEST(PageDialogScenarios, HeldDialogsThatGoUnshownAreCancelledAtOnce) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/a"}})");
  rig.clear_records();
  // Silencing answers the page's other waiting dialogs, and its later ones at once.
  for (uint64_t id = 1; id <= 4; ++id) rig.event(held_ask(id, 1, DialogKind::Confirm, "kör"));
  rig.send(R"({"type":"dialog.answer","payload":{"id":1,"accepted":true,"suppress":false}})");
  rig.send(R"({"type":"dialog.answer","payload":{"id":2,"accepted":true,"suppress":true}})");
  rig.event(held_ask(5, 1, DialogKind::Confirm, "csendben"));
  // 1 and 2 were answered by the person. 3 and 4 were in the queue when 2 silenced the page, and 5
  // came after that; these three are refused without being seen.
  EXPECT_EQ(rig.tab_view(1)->dialog_replies,
            (std::vector<Reply>{{1, true, ""}, {2, true, ""}, {3, false, ""}, {4, false, ""}, {5, false, ""}}));

  // Leaving the page answers what its script still waits for; a background tab's
  // dialog waits meanwhile.
  rig.event(event::UrlChanged{1, "http://127.0.0.1:8080/b"});
  // The move to /b ended the silence, so this prompt is queued again instead of refused.
  rig.event(held_ask(6, 1, DialogKind::Prompt, "új oldal"));
  rig.event(held_ask(7, 0, DialogKind::Alert, "háttér"));
  rig.tab_view(1)->dialog_replies.clear();
  rig.event(event::UrlChanged{1, "http://127.0.0.1:8080/c"});
  // Leaving tab 1 refuses its own prompt 6. Alert 7 belongs to tab 0 and goes on waiting, without
  // a reply.
  EXPECT_EQ(rig.tab_view(1)->dialog_replies, (std::vector<Reply>{{6, false, ""}}));
  EXPECT_TRUE(rig.tab_view(0)->dialog_replies.empty());
  EXPECT_TRUE(rig.shell->dialogs.waiting(0));
}

// A leave question has no message of its own, and the page asking it is a parameter because the
// scenarios ask from different addresses.
event::DialogRequested leave_ask(uint64_t id, TabId tab, std::string page) {
  DialogRequest r{id, tab, DialogKind::Leave, std::move(page), "", ""};
  r.waits = true;
  return event::DialogRequested{std::move(r)};
}

// Silencing is always requested here, so each test using this also checks that a leave question
// ignores it.
std::string answer(uint64_t id, bool accepted) {
  return R"({"type":"dialog.answer","payload":{"id":)" + std::to_string(id) + R"(,"accepted":)" +
         (accepted ? "true" : "false") + R"(,"suppress":true}})";
}

// Goes through both answers on one tab: staying after an address was typed, then leaving by the
// back button, and last a question that arrives when the back step has already happened.
TEST(PageDialogScenarios, TheLeaveQuestionKeepsThePageOrLetsTheNavigationGoOn) {
  Rig rig;
  rig.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/iras"}})");
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/iras"});
  rig.clear_records();
  // The address box asked for another page; the page asks first, and the tab shows the
  // page it is still on.
  rig.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/mashova"}})");
  rig.event(leave_ask(1, 0, "http://127.0.0.1:8080/iras"));
  // The tab must not keep the address that was asked for, as the page may yet refuse to go.
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "http://127.0.0.1:8080/iras");
  EXPECT_EQ(hud_dialog_pushes(rig), (std::vector<std::string>{"show leave "}));
  EXPECT_EQ(rig.hud().focus_moves, 1);

  // Only the HUD answers, only the question on screen.
  EXPECT_FALSE(rig.send_from_tab(answer(1, true), "http://127.0.0.1:8080/"));
  // No question has the id 2, so the answer is dropped and question 1 goes on waiting.
  rig.send(answer(2, true));
  EXPECT_TRUE(rig.tab_view(0)->dialog_replies.empty());
  EXPECT_TRUE(rig.shell->dialogs.waiting(0));

  // "Maradás": the view is told to stay, silencing asked for or not.
  rig.send(answer(1, false));
  EXPECT_EQ(rig.tab_view(0)->dialog_replies, (std::vector<Reply>{{1, false, ""}}));
  EXPECT_FALSE(rig.shell->dialogs.silenced(0));
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "hide");

  // "Elhagyás": the view repeats what it can see; the back button, which the page's
  // script carries out, is repeated here.
  rig.tab_view(0)->can_back = true;
  // Scripts and replies from the first half are removed, so the comparisons below see just the
  // back step.
  rig.tab_view(0)->clear();
  rig.tab_view(0)->dialog_replies.clear();
  rig.send(R"({"type":"nav.back"})");
  rig.event(leave_ask(2, 0, "http://127.0.0.1:8080/iras"));
  rig.send(answer(2, true));
  EXPECT_EQ(rig.tab_view(0)->dialog_replies, (std::vector<Reply>{{2, true, ""}}));
  const std::string back = "(function(){try{window.history.back();}catch(_){}})();";
  // The script ran once for the back message and was stopped by the question. Accepting the
  // question makes the shell run it a second time.
  EXPECT_EQ(rig.tab_view(0)->plain_scripts(), (std::vector<std::string>{back, back}));

  // A question that came after the page was left again has no traversal behind it.
  rig.tab_view(0)->clear();
  rig.send(R"({"type":"nav.back"})");
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/elozo"});
  rig.event(leave_ask(3, 0, "http://127.0.0.1:8080/elozo"));
  rig.send(answer(3, true));
  // One script, from the back message alone. The UrlChanged showed that the step was done, so
  // accepting question 3 must not go back once more.
  EXPECT_EQ(rig.tab_view(0)->plain_scripts(), (std::vector<std::string>{back}));
}

// A leave question is queued like other dialogs while its tab is in the background, and the view
// gets no reply until it is shown and answered, or dropped.
TEST(PageDialogScenarios, ABackgroundTabsLeaveQuestionWaitsAndGoesWithItsTab) {
  Rig rig;
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/b"}})");
  rig.clear_records();
  rig.event(leave_ask(1, 0, "http://127.0.0.1:8080/a"));
  EXPECT_TRUE(hud_dialog_pushes(rig).empty()) << "tab 0 is in the background";
  rig.send(answer(1, true));
  EXPECT_TRUE(rig.tab_view(0)->dialog_replies.empty()) << "not on screen: not answerable";
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_EQ(hud_dialog_pushes(rig), (std::vector<std::string>{"show leave "}));
  // Typing another address dismisses it (the view stays), and the new navigation asks anew.
  rig.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/c"}})");
  // The view gets a refusal for question 1, although nobody pressed a button: a question taken off
  // the screen still owes its view a reply.
  EXPECT_EQ(rig.tab_view(0)->dialog_replies, (std::vector<Reply>{{1, false, ""}}));
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "hide");
  // A tab may have one leave question at a time. This one is accepted because the typed address
  // removed the first.
  rig.event(leave_ask(2, 0, "http://127.0.0.1:8080/a"));
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "show leave ");
  rig.send(R"({"type":"tab.close","payload":{"id":0}})");
  EXPECT_EQ(hud_dialog_pushes(rig).back(), "hide");
  EXPECT_FALSE(rig.shell->dialogs.waiting(0));
}

}  // namespace
}  // namespace velko::testing
