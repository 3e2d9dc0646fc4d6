/*
 * Checks certificate warnings and sign-in questions at two levels: the plain value classes alone,
 * then the same rules through a Rig that feeds events in and reads loads, pushes and history back.
 * A refused certificate becomes a numbered stop. The commit of its warning address ties the stop
 * to its tab, and only then can a proceed message from that tab store an exception and load the
 * site. A sign-in question becomes a HUD dialog, whose submitted answer is kept, the page
 * reloaded, and the answer handed over when the question repeats. The scenarios therefore send
 * their events in that order, and rely on a fresh rig starting with tab 0 and numbering stops from
 * 1.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "shell/certificate_errors.h"
#include "shell/internal_pages.h"
#include "shell/rig.h"
#include "shell/sign_in.h"

namespace velko::testing {
namespace {

// Two different engine codes are needed so the tests can show that an exception for one error
// leaves the other refused. The table below ties -201 to Expired and -202 to Untrusted.
constexpr int kDateInvalid = -201;
constexpr int kAuthorityInvalid = -202;

// ---------------------------------------------------------------- certificate errors: pure parts

TEST(CertificateErrors, EachEngineErrorHasItsKindAndName) {
  struct Row {
    int code;
    CertificateErrorKind kind;
    std::string_view name;
  };
  // Several codes may share a kind, but each keeps its own name: -200 and -210 are both WrongHost.
  // The last row covers a code without a name of its own, where the number itself goes into the
  // text, so -299 gives NET::ERR_CERT_-299 and the kind Other.
  const Row rows[] = {
      {-201, CertificateErrorKind::Expired, "NET::ERR_CERT_DATE_INVALID"},
      {-200, CertificateErrorKind::WrongHost, "NET::ERR_CERT_COMMON_NAME_INVALID"},
      {-210, CertificateErrorKind::WrongHost, "NET::ERR_CERT_NON_UNIQUE_NAME"},
      {-202, CertificateErrorKind::Untrusted, "NET::ERR_CERT_AUTHORITY_INVALID"},
      {-215, CertificateErrorKind::Untrusted, "NET::ERR_CERT_SYMANTEC_LEGACY"},
      {-206, CertificateErrorKind::Revoked, "NET::ERR_CERT_REVOKED"},
      {-207, CertificateErrorKind::Other, "NET::ERR_CERT_INVALID"},
      {-150, CertificateErrorKind::Other, "NET::ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN"},
      {-299, CertificateErrorKind::Other, "NET::ERR_CERT_-299"},
  };
  // The code is streamed into each failure message because the loop would otherwise not tell which
  // row failed.
  for (const auto& r : rows) {
    EXPECT_EQ(certificate_error_kind(r.code), r.kind) << r.code;
    EXPECT_EQ(certificate_error_name(r.code), r.name) << r.code;
  }
}

// An exception is keyed by host and error code together. allowed() takes a bare host, while
// passes() takes a whole address, works out the host itself and also needs the engine's word that
// the error may be overridden.
TEST(CertificateErrors, PassingIsPerHostAndErrorAndNeverForWhatTheEngineForbids) {
  CertificateExceptions ex;
  // Stored in mixed case and looked up in lower case, so the host comparison must ignore case on
  // both sides.
  ex.allow("Self.Example", kAuthorityInvalid);
  EXPECT_TRUE(ex.allowed("self.example", kAuthorityInvalid));
  EXPECT_FALSE(ex.allowed("self.example", kDateInvalid)) << "another error asks again";
  EXPECT_FALSE(ex.allowed("other.example", kAuthorityInvalid));
  // The host is taken out of the address and its port plays no part: an exception given for
  // self.example also covers self.example:8443.
  EXPECT_TRUE(ex.passes("https://SELF.example:8443/a?b", kAuthorityInvalid, true));
  EXPECT_FALSE(ex.passes("https://self.example/", kAuthorityInvalid, false)) << "an HSTS host is never passed";
  EXPECT_FALSE(ex.passes("not a url", kAuthorityInvalid, true));
  EXPECT_TRUE(ex.any_for("self.example"));
  // One letter short of the stored host, to show that the whole host must match and not just a
  // prefix. The empty host matches nothing either, even with an exception stored.
  EXPECT_FALSE(ex.any_for("self.exampl"));
  EXPECT_FALSE(ex.any_for(""));
}

TEST(CertificateErrors, TheWarningPageAddressNamesItsStopOnlyUnderTheVelkoScheme) {
  EXPECT_EQ(certificate_stop_url(42), "velko://localhost/certificate-error/?id=42");
  EXPECT_EQ(certificate_stop_id(certificate_stop_url(42)), 42u);
  // Scheme and host are compared without regard to case, and the id is read as a number.
  EXPECT_EQ(certificate_stop_id("VELKO://LOCALHOST/certificate-error/?id=7"), 7u);
  // Each address differs from a valid one in one respect: scheme, host, path, or an id that is
  // missing, zero or followed by other characters. A partly numeric id such as 7x must give no id
  // at all, not 7.
  for (const char* url : {"http://velko.localhost/certificate-error/?id=7",
                          "https://evil.example/certificate-error/?id=7", "velko://localhost/certificate-error/?id=7x",
                          "velko://localhost/certificate-error/?id=0", "velko://localhost/certificate-error/",
                          "velko://settings/certificate-error/?id=7", "velko://localhost/settings/?id=7"}) {
    EXPECT_EQ(certificate_stop_id(url), std::nullopt) << url;
  }
}

// A stop's life has separate steps: add() records it, committed() marks it as shown in its tab,
// and may_proceed() answers only while that mark stands. The calls run in that order, with a
// second tab alongside to show that the marks do not mix.
TEST(CertificateErrors, OnlyTheTabShowingAStopMayPassItAndOnlyWhileItShowsIt) {
  CertificateStops stops;
  // The last argument says whether the engine lets the error be overridden. It is true here and
  // false for the stop below, which can be shown but not passed.
  const CertificateStop a = stops.add(1, "https://self.example:8443/x", kAuthorityInvalid, true);
  const CertificateStop hsts = stops.add(2, "https://hsts.example/", kAuthorityInvalid, false);
  EXPECT_EQ(a.host, "self.example");
  EXPECT_EQ(stops.may_proceed(1, a.id), std::nullopt) << "its page has not been committed yet";

  EXPECT_EQ(stops.committed(1, certificate_stop_url(a.id)), a);
  EXPECT_EQ(stops.shown_in(1), a);
  EXPECT_EQ(stops.may_proceed(1, a.id), a);
  EXPECT_EQ(stops.may_proceed(2, a.id), std::nullopt) << "another tab";
  // Tab 2 commits the address of tab 1's stop. Knowing the id is not enough, and the failed
  // attempt leaves tab 2 showing nothing.
  EXPECT_EQ(stops.committed(2, certificate_stop_url(a.id)), std::nullopt) << "a stop belongs to its tab";
  EXPECT_EQ(stops.shown_in(2), std::nullopt);

  ASSERT_TRUE(stops.committed(2, certificate_stop_url(hsts.id)));
  EXPECT_EQ(stops.may_proceed(2, hsts.id), std::nullopt) << "not overridable";

  // Committing any other address clears the tab's mark, so a late proceed for the page it has left
  // is refused. Committing the warning again restores the mark without a new stop.
  EXPECT_EQ(stops.committed(1, "https://elsewhere.example/"), std::nullopt);
  EXPECT_EQ(stops.may_proceed(1, a.id), std::nullopt) << "the tab left the warning";
  ASSERT_TRUE(stops.committed(1, certificate_stop_url(a.id))) << "back to it through the history";
  stops.tab_closed(1);
  EXPECT_EQ(stops.shown_in(1), std::nullopt);
  // Closing the tab removes only the mark of what it shows. The record stays reachable by id,
  // which the warning page needs in order to be built again.
  EXPECT_EQ(stops.get(a.id), a) << "its page still loads from the history";
}

TEST(CertificateErrors, OnlyTheNewestStopsAreKept) {
  CertificateStops stops;
  const auto first = stops.add(1, "https://a.example/", kAuthorityInvalid, true);
  ASSERT_TRUE(stops.committed(1, certificate_stop_url(first.id)));
  // Adding kMaxKept newer stops makes one more than the limit, so the oldest goes. They belong to
  // another tab, which shows that the limit is shared by all tabs and not counted for each.
  for (size_t i = 0; i < CertificateStops::kMaxKept; ++i) stops.add(2, "https://b.example/", kAuthorityInvalid, true);
  EXPECT_EQ(stops.get(first.id), std::nullopt);
  // Tab 1 has not left its warning, yet it counts as showing nothing once the record is gone, so a
  // dropped stop cannot be passed.
  EXPECT_EQ(stops.shown_in(1), std::nullopt);
}

TEST(CertificateErrors, TheWarningPageExplainsEachKindInHungarian) {
  struct Row {
    int code;
    bool overridable;
    std::string_view kind;
    std::string_view says;
  };
  // The says column holds a fragment that must occur in the explanation, not the full text. The
  // wrong_host row also proves that the host is inserted into the sentence.
  const Row rows[] = {
      {-201, true, "expired", "lejárt"},     {-200, true, "wrong_host", "nem a(z) self.example címre szól"},
      {-202, true, "untrusted", "önaláírt"}, {-206, false, "revoked", "visszavonta"},
      {-207, false, "other", "hibás"},
  };
  for (const auto& r : rows) {
    // The stop is built by hand, in the order id, tab, address, host, code, overridable, so that
    // the page text is tested without CertificateStops.
    const auto page =
        certificate_stop_page(CertificateStop{9, 1, "https://self.example/x", "self.example", r.code, r.overridable});
    EXPECT_EQ(page.kind, r.kind);
    EXPECT_NE(page.explanation.find(r.says), std::string::npos) << page.explanation;
    EXPECT_EQ(page.can_proceed, r.overridable);
    EXPECT_EQ(page.host, "self.example");
    // The advice has two forms. An overridable error says the exception lasts until the browser is
    // closed, and any other says that going on is not possible.
    EXPECT_NE(page.advice.find(r.overridable ? "böngésző bezárásáig" : "nem lehet továbblépni"), std::string::npos);
    // The same page data goes to the warning page as JSON, so it is parsed back to check that the
    // page's script would see the same host, address and permission.
    auto island = json::parse(certificate_stop_json(page));
    ASSERT_TRUE(island.ok());
    EXPECT_EQ(member(*island, "host").text, "self.example");
    EXPECT_EQ(member(*island, "url").text, "https://self.example/x");
    EXPECT_EQ(member(*island, "can_proceed").boolean, r.overridable);
  }
}

// Serving needs three things together: a list of stops, an id known in it, and no web page as the
// requester. Each failing case changes one of them and must give 404.
TEST(CertificateErrors, TheWarningPageIsServedOnlyForAKnownStopAndNeverToAWebPage) {
  CertificateStops stops;
  // The failed address comes from outside and is written into a script element, so this one
  // carries a tag of its own.
  const auto stop = stops.add(1, "https://x.example/<script>", kAuthorityInvalid, true);
  InternalPageSources src;
  src.certificate_error_template = "<html__VELKO_HTML_ATTR__><script>__VELKO_CERT_JSON__</script></html>";
  src.certificate_stops = &stops;
  auto ok = serve_internal_request({certificate_stop_url(stop.id), std::nullopt}, src);
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.body.find("\"host\":\"x.example\""), std::string::npos) << ok.body;
  // The address ends in <script>, so unescaped it would appear followed by the closing JSON quote.
  // The template's own <script> is followed by the JSON object, so this search does not hit it.
  EXPECT_EQ(ok.body.find("<script>\""), std::string::npos);
  EXPECT_NE(ok.body.find("\\u003cscript>"), std::string::npos) << "the address cannot end the script element";
  EXPECT_EQ(serve_internal_request({certificate_stop_url(stop.id + 1), std::nullopt}, src).status, 404);
  // The second field names the origin that made the request. The stop exists, but a request from a
  // web origin gets the same 404 as an unknown id.
  EXPECT_EQ(serve_internal_request({certificate_stop_url(stop.id), "https://evil.example/"}, src).status, 404);
  src.certificate_stops = nullptr;
  EXPECT_EQ(serve_internal_request({certificate_stop_url(stop.id), std::nullopt}, src).status, 404);
}

// ---------------------------------------------------------------- certificate errors through the shell

std::string stop_page_load(uint64_t id) { return "http://velko.localhost/certificate-error/?id=" + std::to_string(id); }

// The tab must go on standing for the address that failed, although its view really shows an
// internal page. The address bar, the tab record and the history are checked separately because
// each could pick up the warning's own address or title.
TEST(CertificateScenarios, ARefusedCertificateShowsTheWarningWithTheFailedAddress) {
  Rig rig;
  rig.event(event::UrlChanged{0, "https://start.example/"});
  rig.clear_records();
  rig.event(event::CertificateError{0, "https://self.example:8443/secret", kAuthorityInvalid, true});
  ASSERT_EQ(rig.tab_view(0)->loads, (std::vector<std::string>{stop_page_load(1)}));
  rig.event(event::UrlChanged{0, certificate_stop_url(1)});
  rig.event(event::TitleChanged{0, "Biztonsági figyelmeztetés"});
  EXPECT_EQ(rig.shell->tabs.get(0)->url, "https://self.example:8443/secret");
  const auto nav = rig.chrome_payloads("nav.update").back();
  EXPECT_EQ(member(nav, "url").text, "https://self.example:8443/secret");
  EXPECT_TRUE(member(nav, "certificate_error").boolean) << "no lock on a refused certificate";
  auto history = rig.store->list_history();
  ASSERT_TRUE(history);
  for (const auto& row : *history) EXPECT_NE(row.title, "Biztonsági figyelmeztetés") << "the warning is no visit";
}

// Refusal happens in two places: the bridge drops the message from a web document, so
// send_from_tab returns false, while for an internal page it returns true and the shell decides by
// tab and stop.
TEST(CertificateScenarios, OnlyTheWarningPageInItsOwnTabPassesAndOnlyForThisRun) {
  Rig rig;
  rig.event(event::CertificateError{0, "https://self.example:8443/secret", kAuthorityInvalid, true});
  rig.event(event::UrlChanged{0, certificate_stop_url(1)});
  const std::string proceed = R"({"type":"certificate.proceed","payload":{"id":1}})";

  // A web page cannot send it at all, whatever it claims.
  EXPECT_FALSE(rig.send_from_tab(proceed, "https://self.example:8443/secret", protocol::ContentSource::Page));
  EXPECT_FALSE(
      rig.send_from_tab(proceed, "http://velko.localhost/certificate-error/?id=1", protocol::ContentSource::Page));
  // Another internal page, in another tab, is refused by the shell.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"velko://localhost/settings/"}})");
  rig.event(event::UrlChanged{1, "velko://localhost/settings/"});
  // Tab 0 already has the warning page among its loads. Clearing them lets the empty list below
  // prove that the other tab's message started nothing.
  rig.tab_view(0)->loads.clear();
  // True means only that the bridge let the message through. Tab 1 is not showing stop 1, so no
  // exception is stored and nothing loads.
  EXPECT_TRUE(rig.send_from_tab(proceed, "velko://localhost/settings/", protocol::ContentSource::Page, 1));
  EXPECT_FALSE(rig.shell->certificate_exceptions->allowed("self.example", kAuthorityInvalid));
  EXPECT_TRUE(rig.tab_view(0)->loads.empty());

  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  EXPECT_TRUE(rig.send_from_tab(proceed, certificate_stop_url(1), protocol::ContentSource::Page, 0));
  EXPECT_TRUE(rig.shell->certificate_exceptions->allowed("self.example", kAuthorityInvalid));
  // Passing does two things in one step: it stores the exception and loads the failed address
  // again, with its port and path.
  EXPECT_EQ(rig.tab_view(0)->loads, (std::vector<std::string>{"https://self.example:8443/secret"}));

  // The site's page is marked, not locked.
  rig.event(event::UrlChanged{0, "https://self.example:8443/secret"});
  EXPECT_TRUE(member(rig.chrome_payloads("nav.update").back(), "certificate_error").boolean);
}

TEST(CertificateScenarios, AnHstsHostIsNeverPassed) {
  Rig rig;
  // The final false marks the error as not overridable. The proceed message below comes from the
  // right page in the right tab, so this flag alone is what stops it.
  rig.event(event::CertificateError{0, "https://hsts.example/", kAuthorityInvalid, false});
  rig.event(event::UrlChanged{0, certificate_stop_url(1)});
  rig.tab_view(0)->loads.clear();
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"certificate.proceed","payload":{"id":1}})", certificate_stop_url(1),
                                protocol::ContentSource::Page));
  EXPECT_FALSE(rig.shell->certificate_exceptions->any_for("hsts.example"));
  EXPECT_TRUE(rig.tab_view(0)->loads.empty());
}

// On a warning, the ordinary navigation commands act on the failed site and not on the internal
// page the view holds.
TEST(CertificateScenarios, BackLeavesForTheNewTabPageWithoutHistoryAndReloadRetriesTheSite) {
  Rig rig;
  rig.event(event::CertificateError{0, "https://self.example/", kAuthorityInvalid, true});
  rig.event(event::UrlChanged{0, certificate_stop_url(1)});
  rig.tab_view(0)->loads.clear();
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"nav.reload"})", certificate_stop_url(1), protocol::ContentSource::Page));
  EXPECT_EQ(rig.tab_view(0)->loads, (std::vector<std::string>{"https://self.example/"}));
  // A plain view reload would only bring the warning back, so the failed address is loaded instead
  // and the reload count stays at zero.
  EXPECT_EQ(rig.tab_view(0)->reloads, 0);
  rig.tab_view(0)->loads.clear();
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"nav.back"})", certificate_stop_url(1), protocol::ContentSource::Page));
  EXPECT_EQ(rig.tab_view(0)->loads, (std::vector<std::string>{"http://velko.localhost/newtab/"}));
  // With a page to go back to, the view's own history is used.
  rig.event(event::CertificateError{0, "https://self.example/", kAuthorityInvalid, true});
  // This is the second error in the rig, so its stop has id 2. Committing stop 1 again would tie
  // the tab to the earlier record.
  rig.event(event::UrlChanged{0, certificate_stop_url(2)});
  rig.tab_view(0)->can_back = true;
  rig.tab_view(0)->loads.clear();
  rig.tab_view(0)->scripts.clear();
  EXPECT_TRUE(rig.send_from_tab(R"({"type":"nav.back"})", certificate_stop_url(2), protocol::ContentSource::Page));
  EXPECT_TRUE(rig.tab_view(0)->loads.empty());
  EXPECT_NE(rig.tab_view(0)->plain_scripts().back().find("history.back"), std::string::npos);
}

// ---------------------------------------------------------------- sign-in: pure parts

SignInAsk server_ask(TabId tab = 1, std::string url = "http://127.0.0.1:8080/titok", std::string realm = "Zárt") {
  // The last two fields mark a server's question: not from a proxy, and so no proxy host. The
  // defaults make two plain calls equal, and a test overrides only the part it wants to differ.
  return SignInAsk{tab, std::move(url), std::move(realm), false, ""};
}

// An answer is kept for one tab, origin and realm, and take() uses it up. If the same question
// returns before the load finishes, the answer must have been wrong, which is what refused
// reports.
TEST(SignIn, AnAnswerFillsTheRepeatedQuestionOnceAndARepeatAfterItMeansRefused) {
  SignInAnswers answers;
  EXPECT_FALSE(answers.take(server_ask()).fill) << "nothing given yet";
  answers.give(server_ask(), {"anna", "jelszó"});
  // These three questions each differ in one part of the key. They must not use up the stored
  // answer either, since the matching question after them still finds it.
  EXPECT_FALSE(answers.take(server_ask(2)).fill) << "another tab";
  EXPECT_FALSE(answers.take(server_ask(1, "http://127.0.0.1:9090/titok")).fill) << "another origin";
  EXPECT_FALSE(answers.take(server_ask(1, "http://127.0.0.1:8080/titok", "Más")).fill) << "another realm";
  auto first = answers.take(server_ask(1, "http://127.0.0.1:8080/masik-ut"));
  ASSERT_TRUE(first.fill) << "the same origin and realm, whatever the path";
  EXPECT_EQ(first.fill->user, "anna");
  EXPECT_EQ(first.fill->password, "jelszó");
  EXPECT_FALSE(first.refused);
  auto again = answers.take(server_ask());
  EXPECT_FALSE(again.fill) << "used once";
  EXPECT_TRUE(again.refused) << "the server asked again within the same load";
  EXPECT_FALSE(answers.take(server_ask()).refused) << "said once";

  answers.give(server_ask(), {"anna", "jó"});
  ASSERT_TRUE(answers.take(server_ask()).fill);
  // Finishing the load ends the memory of the used answer. Without it, a question much later in
  // the same tab would be reported as a refused password.
  answers.load_finished(1);
  EXPECT_FALSE(answers.take(server_ask()).refused) << "the load went through: a later question is a new one";

  answers.give(server_ask(), {"x", "y"});
  // Forgetting a tab drops even an answer that was not yet used, so the matching question right
  // after it finds nothing.
  answers.forget_tab(1);
  EXPECT_FALSE(answers.take(server_ask()).fill);
}

// For a proxy the key is the proxy's host and port, not the page address. sign_in_target lowers
// its case for comparing, while sign_in_host keeps the proxy's own spelling for display.
TEST(SignIn, AProxysQuestionIsKeptByProxyHost) {
  SignInAnswers answers;
  SignInAsk proxy{1, "http://a.example/", "Proxy", true, "Proxy.Example:3128"};
  EXPECT_EQ(sign_in_target(proxy), "proxy proxy.example:3128");
  EXPECT_EQ(sign_in_host(proxy), "Proxy.Example:3128");
  answers.give(proxy, {"p", "q"});
  proxy.url = "http://b.example/";
  EXPECT_TRUE(answers.take(proxy).fill) << "any address through the same proxy";
  // For a server the displayed host comes from the address: an explicit port such as 8080 is
  // shown, and an address without one gives the host alone, in lower case.
  EXPECT_EQ(sign_in_host(server_ask()), "127.0.0.1:8080");
  EXPECT_EQ(sign_in_host(server_ask(1, "https://Intra.Example/")), "intra.example");
}

TEST(SignIn, AServersRealmIsCutToALineOnACharacterBoundary) {
  EXPECT_EQ(sign_in_realm("Zárt terület"), "Zárt terület");
  // The two-byte letter takes bytes 200 and 201, so a cut at 200 bytes would split it. The
  // megabyte after it stands for a server that sends a realm of unreasonable length.
  const std::string huge = std::string(199, 'x') + "ő" + std::string(1 << 20, 'y');
  const std::string cut = sign_in_realm(huge);
  EXPECT_EQ(cut, std::string(199, 'x') + "…") << "the two-byte letter across the limit goes whole";
  EXPECT_TRUE(is_valid_utf8(cut));
  // Cut the same way each time, the realm still pairs an answer with its repeated question.
  SignInAnswers answers;
  answers.give(server_ask(1, "http://127.0.0.1:8080/", sign_in_realm(huge)), {"u", "p"});
  EXPECT_TRUE(answers.take(server_ask(1, "http://127.0.0.1:8080/", sign_in_realm(huge))).fill);
}

// Each tab holds at most one waiting question. ask() returns true when the question is new and
// needs a dialog, and false when it repeats the one already waiting.
TEST(SignIn, EachTabWaitsOnItsNewestQuestionUntilItsPageGoesElsewhere) {
  SignInPrompts prompts;
  EXPECT_TRUE(prompts.ask(10, server_ask(), false));
  // Another path on the same origin and realm counts as the same question, so id 10 stays. The
  // refused flag is still taken over from the repeat.
  EXPECT_FALSE(prompts.ask(11, server_ask(1, "http://127.0.0.1:8080/kep.png"), true)) << "the same question";
  EXPECT_EQ(prompts.waiting(1)->id, 10u);
  EXPECT_TRUE(prompts.waiting(1)->refused);
  prompts.page_changed(1, "http://127.0.0.1:8080/titok");
  EXPECT_TRUE(prompts.waiting(1)) << "the asking page itself committed";
  // Only the port differs, which makes it another origin, so the server's question is dropped
  // along with the page that asked it.
  prompts.page_changed(1, "http://127.0.0.1:9999/");
  EXPECT_FALSE(prompts.waiting(1));

  EXPECT_TRUE(prompts.ask(12, SignInAsk{1, "http://a.example/", "P", true, "proxy:3128"}, false));
  prompts.page_changed(1, "http://b.example/");
  EXPECT_TRUE(prompts.waiting(1)) << "a proxy's question outlives the page";
  // Closing returns the question and removes it, so a second close with the same id finds nothing
  // and one dialog cannot be answered twice.
  EXPECT_EQ(prompts.close(12)->ask.proxy_host, "proxy:3128");
  EXPECT_EQ(prompts.close(12), std::nullopt);
  EXPECT_TRUE(prompts.ask(13, server_ask(2), false));
  prompts.tab_closed(2);
  EXPECT_FALSE(prompts.waiting(2));
}

// ---------------------------------------------------------------- sign-in through the shell

struct ShownSignIn {
  uint64_t id = 0;
  std::string kind;
  std::string site;
  std::string realm;
  bool retry = false;
};

// Replays the HUD pushes in order and returns the dialog that would still be on screen: a show
// replaces the one before it and a hide clears it. The realm travels in the payload's message
// field.
std::optional<ShownSignIn> last_dialog(Rig& rig) {
  std::optional<ShownSignIn> out;
  for (const auto& p : rig.hud().pushes()) {
    const std::string type = member(p, "type").text;
    if (type == "dialog.hide") out.reset();
    if (type == "dialog.show") {
      const auto& pl = member(p, "payload");
      out = ShownSignIn{*member(pl, "id").as_u64(), member(pl, "kind").text, member(pl, "site").text,
                        member(pl, "message").text, member(pl, "retry").boolean};
    }
  }
  return out;
}

TEST(SignInScenarios, TheDialogAsksOverItsTabAndTheAnswerReloadsThePage) {
  // Created before the rig, so it catches start-up lines too and is destroyed only after the rig.
  CapturedLog log;
  Rig rig;
  rig.event(event::UrlChanged{0, "http://127.0.0.1:8080/titok"});
  rig.clear_records();
  rig.event(event::SignInRequested{server_ask(0), false});
  auto shown = last_dialog(rig);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->kind, "signin");
  EXPECT_EQ(shown->site, "127.0.0.1:8080");
  EXPECT_EQ(shown->realm, "Zárt");
  EXPECT_FALSE(shown->retry);
  EXPECT_TRUE(rig.hud().visible);
  EXPECT_EQ(*rig.hud().bounds, *rig.tab_view(0)->bounds) << "over the tab's content, like the page dialogs";

  // A page cannot answer for the person, not even an internal one.
  const std::string submit = R"({"type":"signin.submit","payload":{"id":)" + std::to_string(shown->id) +
                             R"(,"user":"anna","password":"titkos-jelszo-123"}})";
  EXPECT_FALSE(rig.send_from_tab(submit, "http://127.0.0.1:8080/titok", protocol::ContentSource::Page));
  // The bridge accepts an internal page's message, but the shell does not take a password from a
  // tab. The reload count of zero shows that nothing was submitted.
  EXPECT_TRUE(rig.send_from_tab(submit, "velko://localhost/settings/", protocol::ContentSource::Page));
  EXPECT_EQ(rig.tab_view(0)->reloads, 0);

  rig.send(submit);
  EXPECT_EQ(rig.tab_view(0)->reloads, 1);
  EXPECT_EQ(last_dialog(rig), std::nullopt);
  // The test takes the answer itself, in place of the engine's repeated question after the reload.
  // This uses it up.
  auto filled = rig.shell->sign_in_answers->take(server_ask(0));
  ASSERT_TRUE(filled.fill);
  EXPECT_EQ(filled.fill->password, "titkos-jelszo-123");

  // The server refuses it: the dialog asks again and says so.
  rig.event(event::SignInRequested{server_ask(0), true});
  shown = last_dialog(rig);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->retry);
  rig.send(R"({"type":"dialog.answer","payload":{"id":)" + std::to_string(shown->id) +
           R"(,"accepted":false,"suppress":false}})");
  EXPECT_EQ(last_dialog(rig), std::nullopt);
  EXPECT_EQ(rig.tab_view(0)->reloads, 1) << "cancel keeps the server's refusal page";

  // A malformed answer is not logged with its password either.
  auto bad = protocol::receive_ui_message(
      R"({"type":"signin.submit","payload":{"id":"x","password":"titkos-jelszo-123"}})", "HUD IPC parse hiba");
  EXPECT_FALSE(bad);
  // Covers the whole scenario, the accepted password included. The next check shows that sign-in
  // lines were captured at all, so the zero is not just an empty log.
  EXPECT_EQ(log.count("titkos-jelszo-123"), 0u);
  EXPECT_GT(log.count("Bejelentkezést kér"), 0u);
}

TEST(SignInScenarios, ABackgroundTabsQuestionWaitsForItsTab) {
  Rig rig;
  // The new tab becomes active, which leaves tab 0 in the background. Its question must then wait
  // without a dialog until the tab is activated, and closing the tab takes the dialog away.
  rig.send(R"({"type":"tab.new_with_url","payload":{"url":"http://127.0.0.1:8080/masik"}})");
  rig.event(event::SignInRequested{SignInAsk{0, "http://127.0.0.1:8080/titok", "Zárt", true, "proxy:3128"}, false});
  EXPECT_EQ(last_dialog(rig), std::nullopt);
  rig.send(R"({"type":"tab.activate","payload":{"id":0}})");
  auto shown = last_dialog(rig);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->kind, "proxy_signin");
  EXPECT_EQ(shown->site, "proxy:3128");
  rig.send(R"({"type":"tab.close","payload":{"id":0}})");
  EXPECT_EQ(last_dialog(rig), std::nullopt);
}

}  // namespace
}  // namespace velko::testing
