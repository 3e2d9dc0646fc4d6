/*
 * Drives the updater's release check against a local HTTP feed and compares results, error texts,
 * log lines and requests with fixed expectations. A test sets the feed's answer, points a
 * configuration at it and calls check_for_update(), which gives an update, an empty optional when
 * nothing is newer, or an error. The feed's handlers run on server threads, so a mutex guards what
 * they share with the test. The last tests go through the check's thread body and its start
 * functions, where a callback collects found updates and captured log lines show the rest. The
 * expected texts take 0.1.3 as the running version.
 */
#include "update/release_check.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <regex>

#include "base/json.h"
#include "loopback.h"
#include "update/thread_name.h"
#include "update/update_check.h"

namespace velko::update {
namespace {

using testing::LogCapture;
using testing::LoopbackServer;
using namespace std::chrono_literals;

// json::quote() supplies the quotation marks and escaping, so a name or address may hold
// characters that JSON reserves. The size member is extra: the check accepts assets without it.
std::string asset(const std::string& name, const std::string& url) {
  return "{\"name\":" + json::quote(name) + ",\"browser_download_url\":" + json::quote(url) + ",\"size\":12}";
}

// The strings in assets go in unescaped and must already be JSON objects, as asset() makes them.
// The url and body members are ones the check has no use for, so each answer built here also shows
// that unknown and nested values are skipped.
std::string release(const std::string& tag, const std::vector<std::string>& assets) {
  std::string out = "{\"url\":\"x\",\"tag_name\":" + json::quote(tag) + ",\"html_url\":null,\"assets\":[";
  for (size_t i = 0; i < assets.size(); ++i) out += (i ? "," : "") + assets[i];
  return out + "],\"body\":{\"nested\":[1,2.5e3,true]}}";
}

// The exact file name that linux_package() stands for; the missing-package errors below quote it
// in this spelling.
const std::string kAppImage = "VELKO-Browser-x86_64.AppImage";

// A feed whose answer the test sets; counts requests and keeps the last one's headers.
class Feed {
 public:
  // Handlers are registered before start(), because the server begins to answer there and the port
  // that url() needs is known only afterwards.
  Feed() {
    // Only this path counts requests and keeps headers. Redirect and slow paths leave both
    // untouched, so requests() tells how often a release document was asked for here.
    server_.http.Get("/latest", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++requests_;
      last_headers_ = req.headers;
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // A path /r/n takes n redirects to reach the answer: /r/3 leads to /r/2, /r/1 and then
    // /latest. The pattern admits digits only, which is what std::stoi needs.
    server_.http.Get(R"(/r/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 1 ? server_.url("/latest") : server_.url("/r/" + std::to_string(n - 1)));
    });
    server_.http.Get("/to-file",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
    // Holds back the whole response, status line included, for 1.5 s. The lock is taken inside
    // body() after the sleep, so the test thread can call answer() meanwhile.
    server_.http.Get("/slow-headers", [this](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content(body(), "application/json");
    });
    // Sends the headers and the first half of the body at once and the rest 1.5 s later, so a
    // client that limits only the wait for the headers would not time out here.
    server_.http.Get("/slow-body", [this](const httplib::Request&, httplib::Response& res) {
      std::string b = body();
      // The provider runs after the handler has returned, so it holds its own copy of the body.
      // httplib calls it again with the number of bytes written so far: for 100 bytes the offsets
      // are 0, 50 and 100, and the last call ends the stream.
      res.set_chunked_content_provider("application/json", [b](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write(b.data(), b.size() / 2);
        } else if (offset < b.size()) {
          std::this_thread::sleep_for(1500ms);
          sink.write(b.data() + offset, b.size() - offset);
        } else {
          sink.done();
        }
        // Returning true keeps the transfer going; false would make httplib abort it. The end is
        // signalled by done() instead.
        return true;
      });
    });
    server_.start();
  }

  // The answer stays in force until the next call, and it also supplies the body of the two slow
  // paths.
  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string body() {
    std::lock_guard lock(mu_);
    return body_;
  }
  // Returns a copy taken under the lock, as the server thread may be counting at the same moment.
  int requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  httplib::Headers last_headers() {
    std::lock_guard lock(mu_);
    return last_headers_;
  }

  // The default path gives the plain answer; tests pass another one to reach a redirect or a slow
  // response. The other settings keep the defaults of ReleaseCheckConfig, among them the time-out.
  ReleaseCheckConfig config(const std::string& path = "/latest") const {
    ReleaseCheckConfig c;
    c.endpoint = server_.url(path);
    c.package = linux_package();
    c.http.allow_plain_http = true;  // this server speaks plain http; tls_test.cpp covers https
    return c;
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  LoopbackServer server_;
  // Guards the four members below it, which the handlers and the test thread both use.
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
  int requests_ = 0;
  httplib::Headers last_headers_;
};

TEST(ReleaseCheck, TagsAreCleanedParsedAndComparedWithTheRunningVersion) {
  Feed feed;
  LogCapture log;
  struct Case {
    // The tag is trimmed, then its leading v or V letters are dropped, and the rest must be a
    // version. Newer means strictly greater in the updater's own order: 0.1.10 beats 0.1.3 because
    // numbers are compared, 0.1.3-rc.1 is below 0.1.3, and 0.1.3+build.7 is above it because build
    // metadata counts.
    const char* tag;
    const char* remote;  // canonical form of the tag
    bool newer;
  } cases[] = {
      {"v0.1.3", "0.1.3", false},
      {"V0.1.3", "0.1.3", false},
      {" \t0.1.3 \n", "0.1.3", false},
      {"0.1.3", "0.1.3", false},
      {"0.1.2", "0.1.2", false},
      {"0.1.3-rc.1", "0.1.3-rc.1", false},
      {"0.1.10", "0.1.10", true},
      {"v0.2.0-beta.1", "0.2.0-beta.1", true},
      {"0.1.3+build.7", "0.1.3+build.7", true},
      {"0.1.4-0", "0.1.4-0", true},
      {"vV1.0.0", "1.0.0", true},
      {"\xE2\x80\x83v2.0.0\xC2\xA0", "2.0.0", true},  // Unicode white space around the tag
  };
  const std::string url = "https://example.invalid/dl/" + kAppImage;
  for (const auto& c : cases) {
    // Captured lines pile up over the loop, so they are dropped before each case; otherwise the
    // check for exactly one line would fail from the second case on.
    log.clear();
    feed.answer(200, release(c.tag, {asset(kAppImage, url)}));
    auto r = check_for_update(feed.config());
    ASSERT_TRUE(r.ok()) << c.tag << ": " << r.error().display();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.tag;
    // An older or equal release is a success with an empty optional, not an error. The log line
    // carries the cleaned tag in both outcomes.
    if (!c.newer) {
      EXPECT_FALSE(r->has_value()) << c.tag;
      EXPECT_EQ(lines[0], std::string("INFO  velko_update: Nincs új verzió. current=0.1.3 remote=") + c.remote);
    } else {
      ASSERT_TRUE(r->has_value()) << c.tag;
      EXPECT_EQ((*r)->current, "0.1.3");
      EXPECT_EQ((*r)->latest, c.remote);
      EXPECT_EQ((*r)->msi_url, url);
      EXPECT_EQ(lines[0], std::string("INFO  velko_update: Új VELKO verzió érhető el. current=0.1.3 remote=") +
                              c.remote + " msi=" + url);
    }
  }
}

TEST(ReleaseCheck, TagsThatAreNotVersionsFail) {
  Feed feed;
  struct Case {
    // The position in a cause counts from 1 in the cleaned tag. For "0.2" it is 4, one past the
    // end, where the missing dot belongs. In "v 0.2.0" the space is left over after the v has
    // gone, so the major part fails at character 1.
    const char* tag;
    const char* cause;
  } cases[] = {
      {"0.2", "hiányzik a '.' a minor rész után (4. karakter)"},
      {"release-0.2.0", "hiányzó vagy nem numerikus major rész (1. karakter)"},
      {"v", "üres verziószöveg"},
      {"0.2.0.1", "váratlan karakter a verzióban (6. karakter)"},
      {"v 0.2.0", "hiányzó vagy nem numerikus major rész (1. karakter)"},
  };
  for (const auto& c : cases) {
    // Each answer carries the right package, so the tag is the one thing that can make the check
    // fail.
    feed.answer(200, release(c.tag, {asset(kAppImage, "u")}));
    auto r = check_for_update(feed.config());
    ASSERT_FALSE(r.ok()) << c.tag;
    EXPECT_EQ(r.error().display(), std::string("remote tag parse hiba: ") + c.cause) << c.tag;
  }
}

TEST(ReleaseCheck, PackageAssetIsMatchedIgnoringCaseAndTheFirstMatchWins) {
  Feed feed;
  struct Case {
    // Each case sets either url or error, and the loop below picks its branch by whether url is
    // null. Whole names are compared, so the .sig and .zsync files don't match. In the first case
    // the lower-case spelling wins over the exact one because it comes earlier in the list.
    UpdatePackage package;
    std::vector<std::string> assets;
    const char* url;    // the chosen asset's address
    const char* error;  // or the error
  } cases[] = {
      {linux_package(),
       {asset(kAppImage + ".sig", "sig"), asset("velko-browser-X86_64.appimage", "first"), asset(kAppImage, "second")},
       "first",
       nullptr},
      {linux_package(), {asset(kAppImage, "exact")}, "exact", nullptr},
      {windows_package(), {asset(kAppImage, "linux"), asset("velko-browser-setup.MSI", "msi")}, "msi", nullptr},
      {linux_package(),
       {asset("VELKO-Browser-Setup.msi", "msi"), asset(kAppImage + ".zsync", "z")},
       nullptr,
       "A legújabb release (v0.2.0) nem tartalmazza a(z) `VELKO-Browser-x86_64.AppImage` telepítő fájlt."},
      {windows_package(),
       {},
       nullptr,
       "A legújabb release (v0.2.0) nem tartalmazza a(z) `VELKO-Browser-Setup.msi` MSI fájlt."},
      {linux_package(),
       {asset("VELKO-Browser-x86_64.AppImagе", "cyrillic e")},  // only ASCII case is folded
       nullptr,
       "A legújabb release (v0.2.0) nem tartalmazza a(z) `VELKO-Browser-x86_64.AppImage` telepítő fájlt."},
  };
  for (const auto& c : cases) {
    feed.answer(200, release("v0.2.0", c.assets));
    ReleaseCheckConfig config = feed.config();
    // config() always chooses the Linux package, so the case's own package has to replace it
    // before the check.
    config.package = c.package;
    auto r = check_for_update(config);
    if (c.url) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->msi_url, c.url);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), c.error);
    }
  }

  // The error names the tag exactly as the feed wrote it.
  feed.answer(200, "{\"tag_name\":\" V0.3.0 \"}");
  // Cleaning serves the comparison only: " V0.3.0 " is read as 0.3.0, which is newer than 0.1.3,
  // so the search for a package begins. A document without an assets member counts as one with no
  // assets.
  auto r = check_for_update(feed.config());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "A legújabb release ( V0.3.0 ) nem tartalmazza a(z) `VELKO-Browser-x86_64.AppImage` telepítő fájlt.");
}

// A per-user install's package carries the release's version in its name; a system install
// needs no package, only the release's page, which its package manager's update replaces.
TEST(ReleaseCheck, WhatAReleaseMustCarryDependsOnTheInstallation) {
  Feed feed;
  const std::string page = "https://releases.example/velko/v0.2.0";
  auto with_page = [&](const std::string& tag, const std::vector<std::string>& assets) {
    std::string doc = release(tag, assets);
    // The 15 characters replaced are exactly "html_url":null with its quotation marks. The text
    // must match what release() writes: if it were not found, replace() would throw for a position
    // past the end.
    return doc.replace(doc.find("\"html_url\":null"), 15, "\"html_url\":" + json::quote(page));
  };
  const UpdateChannel channel{feed.url("/latest"), {}, std::nullopt};
  struct Case {
    const char* name;
    InstallKind kind;
    std::string body;
    // An empty address is not the same as null here. The system install expects success with an
    // empty msi_url, while null means that the case expects an error.
    const char* url;    // the chosen package's address
    const char* error;  // or the error
  } cases[] = {
      {"archive of the release's version", InstallKind::UserArchive,
       with_page("v0.2.0", {asset("velko-0.1.3-linux-x86_64.tar.xz", "old"), asset(kAppImage, "img"),
                            asset("velko-0.2.0-linux-x86_64.tar.xz", "archive")}),
       "archive", nullptr},
      {"archive of another version only", InstallKind::UserArchive,
       with_page("v0.2.0", {asset("velko-0.1.9-linux-x86_64.tar.xz", "x")}), nullptr,
       "A legújabb release (v0.2.0) nem tartalmazza a(z) `velko-0.2.0-linux-x86_64.tar.xz` csomag fájlt."},
      {"AppImage", InstallKind::AppImage, with_page("v0.2.0", {asset(kAppImage, "img")}), "img", nullptr},
      {"system install, no package", InstallKind::System, with_page("v0.2.0", {}), "", nullptr},
      {"system install without a page", InstallKind::System, release("v0.2.0", {asset(kAppImage, "img")}), nullptr,
       "A legújabb release (v0.2.0) nem ad kiadási oldalt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed.answer(200, c.body);
    // The installation's kind decides what the release must carry; the path in it plays no part in
    // these expectations.
    ReleaseCheckConfig config = release_check_config(channel, Installation{c.kind, "/x"});
    // A configuration made from a channel accepts https only. The loopback feed speaks plain http,
    // so the test has to lift that rule itself before asking.
    EXPECT_FALSE(config.http.allow_plain_http);
    config.http.allow_plain_http = true;
    auto r = check_for_update(config);
    if (!c.url) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->latest, "0.2.0");
    EXPECT_EQ((*r)->msi_url, c.url);
    EXPECT_EQ((*r)->page_url, page);
  }
  // The archive's name is built from the version, pre-release part included, while the AppImage's
  // name is the same for each release.
  EXPECT_EQ(asset_name_for(user_archive_package(), "1.0.0-rc.1"), "velko-1.0.0-rc.1-linux-x86_64.tar.xz");
  EXPECT_EQ(asset_name_for(linux_package(), "1.0.0"), kAppImage);
}

// Only a test build reads its channel from the environment (a release build is configured
// without the call); the variables replace the build's members one by one.
TEST(UpdateChannelEnvironment, VariablesReplaceTheBuildsChannel) {
  // 64 hexadecimal digits spell 32 bytes. The two keys differ so that the comparisons below can
  // tell whether the built key or the one from the environment was used.
  const std::string key_hex(64, 'a');
  const auto key = *parse_public_key_hex(key_hex);
  const auto other_key = *parse_public_key_hex(std::string(64, 'b'));
  const UpdateChannel built{"https://releases.example/latest", other_key, std::nullopt};
  using Env = std::map<std::string, std::string>;
  // Stands in for the process environment. The returned function owns a copy of the map, so it may
  // outlive the temporary it was made from; a name not in the map gives nullopt, while an empty
  // value is handed on as an empty string.
  auto from = [](Env env) {
    return [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  };
  LogCapture log;
  EXPECT_FALSE(channel_with_environment(std::nullopt, from({})).has_value());
  EXPECT_EQ(channel_with_environment(built, from({}))->feed_url, built.feed_url);
  // Without a built channel the feed and the key come together.
  EXPECT_FALSE(channel_with_environment(std::nullopt, from({{"VELKO_UPDATE_FEED_URL", "https://127.0.0.1:1/f"}})));
  // With no built channel to fill the gaps, a key alone gives no channel, just as a feed alone
  // gives none.
  EXPECT_FALSE(channel_with_environment(std::nullopt, from({{"VELKO_UPDATE_PUBLIC_KEY", key_hex}})));
  auto full = channel_with_environment(std::nullopt, from({{"VELKO_UPDATE_FEED_URL", "https://127.0.0.1:1/f"},
                                                           {"VELKO_UPDATE_PUBLIC_KEY", key_hex},
                                                           {"VELKO_UPDATE_CA_FILE", "/tmp/ca.pem"}}));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->feed_url, "https://127.0.0.1:1/f");
  EXPECT_EQ(full->public_key, key);
  EXPECT_EQ(full->ca_file, std::filesystem::path("/tmp/ca.pem"));
  // With a built channel, one variable is enough: the feed changes, and the key and the unset CA
  // file stay as built.
  auto feed_only = channel_with_environment(built, from({{"VELKO_UPDATE_FEED_URL", "https://127.0.0.1:1/f"}}));
  ASSERT_TRUE(feed_only);
  EXPECT_EQ(feed_only->feed_url, "https://127.0.0.1:1/f");
  EXPECT_EQ(feed_only->public_key, other_key);
  EXPECT_FALSE(feed_only->ca_file);
  // An empty variable counts as unset; a key that does not parse changes nothing.
  EXPECT_EQ(channel_with_environment(built, from({{"VELKO_UPDATE_FEED_URL", ""}}))->feed_url, built.feed_url);
  // The override is taken whole or not at all: the feed address here is well formed, yet it is
  // dropped together with the key.
  auto bad_key = channel_with_environment(
      built, from({{"VELKO_UPDATE_FEED_URL", "https://127.0.0.1:1/f"}, {"VELKO_UPDATE_PUBLIC_KEY", "xyz"}}));
  EXPECT_EQ(bad_key->feed_url, built.feed_url);
  EXPECT_EQ(bad_key->public_key, other_key);
}

TEST(ReleaseCheck, BodiesThatAreNotReleaseDocumentsFail) {
  Feed feed;
  // Null is treated differently by member: it is allowed for html_url but not for tag_name or
  // assets. A repeated tag_name and text after the closing brace are rejected too.
  const char* bad[] = {
      "",
      "not json",
      "[]",
      "\"v0.2.0\"",
      "{}",
      "{\"tag_name\":5}",
      "{\"tag_name\":null}",
      "{\"tag_name\":\"v0.2.0\",\"html_url\":5}",
      "{\"tag_name\":\"v0.2.0\",\"assets\":null}",
      "{\"tag_name\":\"v0.2.0\",\"assets\":{}}",
      "{\"tag_name\":\"v0.2.0\",\"assets\":[5]}",
      "{\"tag_name\":\"v0.2.0\",\"assets\":[{\"name\":\"a\"}]}",
      "{\"tag_name\":\"v0.2.0\",\"assets\":[{\"browser_download_url\":\"u\"}]}",
      "{\"tag_name\":\"v0.2.0\",\"assets\":[{\"name\":1,\"browser_download_url\":\"u\"}]}",
      "{\"tag_name\":\"v0.1.0\",\"tag_name\":\"v0.2.0\"}",
      "{\"tag_name\":\"v0.2.0\"} trailing",
  };
  for (const char* body : bad) {
    feed.answer(200, body);
    auto r = check_for_update(feed.config());
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_EQ(r.error().context(), "GitHub release JSON parse hiba") << body;
    // The context is the same for each broken body and the parser's detail is the single cause,
    // which must not be empty.
    ASSERT_EQ(r.error().causes().size(), 1u) << body;
    EXPECT_FALSE(r.error().causes()[0].empty()) << body;
  }
  feed.answer(200, "{\"tag_name\":\"v0.2.0\",\"assets\":[{\"name\":\"a\"}]}");
  auto r = check_for_update(feed.config());
  ASSERT_FALSE(r.ok());
  // Column 32 is the opening brace of the asset object that lacks the member, not the place where
  // the object ends.
  EXPECT_EQ(r.error().display(),
            "GitHub release JSON parse hiba: missing field `browser_download_url` at line 1 column 32");

  // Optional members may be missing or null; unknown members are ignored.
  const char* good[] = {
      "{\"tag_name\":\"v0.1.3\"}",
      "{\"tag_name\":\"v0.1.3\",\"html_url\":null,\"assets\":[]}",
      "{\"tag_name\":\"v0.1.3\",\"html_url\":\"https://example.invalid/r\",\"draft\":false,\"assets\":"
      "[{\"name\":\"a\",\"browser_download_url\":\"u\",\"uploader\":{\"login\":\"x\"}}]}",
  };
  // The tag equals the running version, so the check ends before it needs a package; that is why a
  // document with nothing but a tag succeeds.
  for (const char* body : good) {
    feed.answer(200, body);
    auto r2 = check_for_update(feed.config());
    ASSERT_TRUE(r2.ok()) << body << ": " << r2.error().display();
    EXPECT_FALSE(r2->has_value());
  }
}

TEST(ReleaseCheck, ErrorStatusesAreFailuresNamingTheStatus) {
  Feed feed;
  for (int status : {404, 403, 500}) {
    // The body is a valid, much newer release, so a check that ignored the status would report an
    // update instead of failing.
    feed.answer(status, release("v9.0.0", {asset(kAppImage, "u")}));
    auto r = check_for_update(feed.config());
    ASSERT_FALSE(r.ok()) << status;
    const std::string reason = status == 404   ? "404 Not Found"
                               : status == 403 ? "403 Forbidden"
                                               : "500 Internal Server Error";
    EXPECT_EQ(r.error().display(), "GitHub API hívás sikertelen: HTTP " + reason + " (" + feed.url("/latest") + ")");
  }
}

TEST(ReleaseCheck, SendsOnlyTheUserAgentAndAcceptHeaders) {
  Feed feed;
  feed.answer(200, release("v0.1.3", {}));
  ASSERT_TRUE(check_for_update(feed.config()).ok());
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& h : feed.last_headers()) {
    // The server puts its own entries among the headers; they were not sent by the client and have
    // to be left out of the comparison.
    if (!testing::added_by_server(h.first)) seen.push_back(h);
  }
  // The comparison below is exact and depends on order, so the headers are sorted by name first.
  // One extra header from the client would make it fail.
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Accept", "application/vnd.github+json"},
      {"Host", "127.0.0.1:" + feed.url("").substr(feed.url("").rfind(':') + 1)},
      {"User-Agent", "VELKO-Updater/0.1.3"},
  };
  EXPECT_EQ(seen, expected);
}

TEST(ReleaseCheck, SlowFeedsHitTheOverallTimeOut) {
  Feed feed;
  feed.answer(200, release("v0.2.0", {asset(kAppImage, "u")}));
  for (const char* path : {"/slow-headers", "/slow-body"}) {
    ReleaseCheckConfig config = feed.config(path);
    // 300 ms is well below the 1.5 s pause on both paths, so the outcome does not hinge on exact
    // timing.
    config.http.timeout = 300ms;
    auto r = check_for_update(config);
    ASSERT_FALSE(r.ok()) << path;
    // rfind() with position 0 looks at the start only, so this is a prefix test; the reason after
    // the prefix is free to vary.
    EXPECT_EQ(r.error().context().rfind("GitHub API hívás sikertelen: ", 0), 0u) << r.error().display();
    EXPECT_NE(r.error().display().find("timed out"), std::string::npos) << r.error().display();
  }
  // The same answers arrive in full with the production time-out.
  for (const char* path : {"/slow-headers", "/slow-body"}) {
    auto r = check_for_update(feed.config(path));
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().display();
    EXPECT_TRUE(r->has_value());
  }
}

TEST(ReleaseCheck, RedirectsAreFollowedUpToFiveAndOnlyToWebAddresses) {
  Feed feed;
  feed.answer(200, release("v0.2.0", {asset(kAppImage, "u")}));
  // /r/5 needs five redirects to reach the answer, which is exactly the limit, and /r/6 below is
  // the first path beyond it.
  for (int hops : {1, 5}) {
    auto r = check_for_update(feed.config("/r/" + std::to_string(hops)));
    ASSERT_TRUE(r.ok()) << hops << ": " << r.error().display();
    EXPECT_EQ((*r)->latest, "0.2.0");
  }
  // The two successful runs have already raised the counter, so the value is noted here and
  // compared after the failure.
  const int before = feed.requests();
  auto r = check_for_update(feed.config("/r/6"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().display().find("Maximum (5) redirects followed"), std::string::npos) << r.error().display();
  EXPECT_EQ(feed.requests(), before);  // the sixth redirect's target was never asked for

  r = check_for_update(feed.config("/to-file"));
  ASSERT_FALSE(r.ok());
  // The prefix marks a failed call, which sets it apart from a document that was fetched and then
  // failed to parse.
  EXPECT_EQ(r.error().context().rfind("GitHub API hívás sikertelen: ", 0), 0u) << r.error().display();
}

TEST(ReleaseCheck, ProxiesFromTheEnvironmentAreIgnored) {
  Feed feed;
  feed.answer(200, release("v0.2.0", {asset(kAppImage, "u")}));
  // A proxy that refuses every connection: a client that used it would fail.
  LoopbackServer closed;
  closed.start();
  // Stopping the server closes its port, but the object keeps the number, so the address stays
  // usable as one where nobody listens.
  const std::string proxy = closed.url("");
  closed.http.stop();
  const char* vars[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  for (const char* var : vars) setenv(var, proxy.c_str(), 1);
  auto r = check_for_update(feed.config());
  // The variables are removed before the assertions, because a failing ASSERT leaves the test at
  // once and they would stay set for later tests in the same process.
  for (const char* var : vars) unsetenv(var);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(r->has_value());
}

TEST(ReleaseCheck, UnreachableFeedIsACallFailure) {
  LoopbackServer closed;
  closed.start();
  ReleaseCheckConfig config;
  config.endpoint = closed.url("/latest");
  config.http.allow_plain_http = true;
  closed.http.stop();
  auto r = check_for_update(config);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().context().rfind("GitHub API hívás sikertelen: ", 0), 0u);
  // Something must follow the prefix, so that the error gives a reason and not just the fact of
  // the failure.
  EXPECT_GT(r.error().context().size(), std::string("GitHub API hívás sikertelen: ").size());
}

// The thread body and its start.
struct Posted {
  // Guards infos and threads, which the callback fills on whichever thread runs the check.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<UpdateInfo> infos;
  std::vector<std::string> threads;

  // The returned function refers to this object, which must therefore outlive the check that holds
  // it. Its result tells the caller whether the event loop took the event; the update is recorded
  // either way.
  PostUpdateAvailable poster(bool loop_alive = true) {
    return [this, loop_alive](const UpdateInfo& info) {
      char name[32] = {};
      // Linux thread names take at most 16 bytes with the terminating zero, so the buffer is large
      // enough. The name is read on the calling thread, which shows where the callback ran.
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::lock_guard lock(mu);
      infos.push_back(info);
      threads.emplace_back(name);
      cv.notify_all();
      return loop_alive;
    };
  }
  // Waits until n updates have been recorded in total, not n new ones. The predicate covers a post
  // that came before the wait, and after 20 s without enough of them the result is false.
  bool wait_for(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return infos.size() >= n; });
  }
};

TEST(UpdateCheckThread, PostsAFoundUpdateAndOnlyLogsEverythingElse) {
  Feed feed;
  LogCapture log;
  Posted posted;

  feed.answer(200, release("v0.2.0", {asset(kAppImage, "https://example.invalid/p")}));
  // run_update_check() does its work before it returns, so infos can be read straight afterwards
  // without the lock.
  run_update_check(feed.config(), 0ms, posted.poster());
  ASSERT_EQ(posted.infos.size(), 1u);
  EXPECT_EQ(posted.infos[0].current, "0.1.3");
  EXPECT_EQ(posted.infos[0].latest, "0.2.0");
  EXPECT_EQ(posted.infos[0].msi_url, "https://example.invalid/p");

  // A loop that has ended refuses the event; the body carries on quietly.
  run_update_check(feed.config(), 0ms, posted.poster(false));
  // The refused update still counts here because the callback stores it before returning false.
  EXPECT_EQ(posted.infos.size(), 2u);

  log.clear();
  feed.answer(200, release("v0.1.3", {}));
  run_update_check(feed.config(), 0ms, posted.poster());
  // The first line comes from the check itself and the second from the thread body that received
  // its empty result.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO  velko_update: Nincs új verzió. current=0.1.3 remote=0.1.3",
                                                   "INFO  velko_update: Frissítés-ellenőrzés: nincs új verzió."}));

  for (int status : {404, 403}) {
    log.clear();
    const int before = feed.requests();
    feed.answer(status, "{}");
    run_update_check(feed.config(), 0ms, posted.poster());
    EXPECT_EQ(feed.requests(), before + 1);  // one request, no retry
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The prefix ends with the status number, so the rest of the message, which includes the
    // feed's changing port, is not compared.
    EXPECT_EQ(lines[0].rfind("INFO  velko_update: Frissítés-ellenőrzés sikertelen (csendes). error=\"GitHub API hívás "
                             "sikertelen: HTTP " +
                                 std::to_string(status),
                             0),
              0u)
        << lines[0];
  }
  // Still the two updates from the start of the test: neither the up-to-date answer nor the
  // failures called the callback.
  EXPECT_EQ(posted.infos.size(), 2u);
}

TEST(UpdateCheckThread, StartsOnlyWithAReleaseChannel) {
  Feed feed;
  feed.answer(200, release("v0.2.0", {asset(kAppImage, "https://example.invalid/p")}));
  LogCapture log;
  Posted posted;
  const Installation appimage{InstallKind::AppImage, "/opt/VELKO.AppImage"};

  // False means that no check was started. The reason is already in the log when the call returns,
  // so no waiting is needed before reading it.
  EXPECT_FALSE(start_release_check(std::nullopt, appimage, posted.poster(), 0ms));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO  velko_update: Frissítés-ellenőrzés kikapcsolva: ez a build "
                                                   "nem tartalmaz kiadási csatornát."}));
  EXPECT_EQ(feed.requests(), 0);
  // The loop below waits for the log to become non-empty, so the line from the first call has to
  // go first.
  log.clear();
  UpdateChannel channel{feed.url("/latest"), {}, std::nullopt};

  // The check a channel starts is the production one: this plain-http feed is refused without
  // a request (tls_test.cpp reads a feed over https).
  ASSERT_TRUE(start_release_check(channel, appimage, posted.poster(), 0ms));
  // The check logs from its own thread, so the test polls for the line and gives up after 10 s
  // rather than hanging.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (log.lines().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("INFO  velko_update: Frissítés-ellenőrzés sikertelen (csendes).", 0), 0u)
      << log.lines()[0];
  EXPECT_NE(log.lines()[0].find("A cím nem https: " + feed.url("/latest")), std::string::npos) << log.lines()[0];
  EXPECT_EQ(feed.requests(), 0);
  // The lock is needed since the callback belongs to another thread here, unlike in the tests that
  // call run_update_check() directly.
  std::lock_guard lock(posted.mu);
  EXPECT_TRUE(posted.infos.empty());
}

TEST(UpdateCheckThread, WaitsBeforeAsking) {
  Feed feed;
  feed.answer(200, release("v0.2.0", {asset(kAppImage, "u")}));
  Posted posted;
  // Takes a finished configuration, so the feed's permission for plain http holds here, which
  // start_release_check() does not grant.
  ASSERT_TRUE(start_update_check(feed.config(), posted.poster(), 800ms));
  std::this_thread::sleep_for(200ms);
  // 200 ms into a delay of 800 ms leaves 600 ms of slack for a slow machine before the first
  // request is due.
  EXPECT_EQ(feed.requests(), 0);
  ASSERT_TRUE(posted.wait_for(1));
  EXPECT_EQ(feed.requests(), 1);
  std::lock_guard lock(posted.mu);
  EXPECT_EQ(posted.infos[0].latest, "0.2.0");
  EXPECT_EQ(posted.threads[0], "velko-update-ch");  // "velko-update-check", cut to Linux's 15 bytes
}

}  // namespace
}  // namespace velko::update
