/*
 * Checks how a browser keeps each site's allow or deny answers: a URL is reduced to an origin, the
 * answer is stored under that origin and a feature, and the whole is written to a JSON file. The
 * tests compare the exact file text and build a second object on the same path to stand for a
 * restart. An answer has three states, with an empty optional meaning that none is kept.
 */
#include "store/site_permissions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

using F = PermissionFeature;

TEST(SitePermissions, TheOriginIsSchemeHostAndAnOtherThanDefaultPort) {
  struct Case {
    const char* url;
    const char* origin;
  };
  // Different spellings of one site must end in the same key, hence the lower case, the dropped
  // default port and the ASCII form of the host. An empty origin means the page has none; set()
  // refuses it, so no answer can be kept for such pages.
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:8080/a?b#c", "http://127.0.0.1:8080"},
                                         {"https://WWW.Example.COM/x", "https://www.example.com"},
                                         {"https://example.com:443/", "https://example.com"},
                                         {"http://example.com:80", "http://example.com"},
                                         {"https://példa.hu/", "https://xn--plda-bpa.hu"},
                                         {"velko://localhost/settings/", ""},
                                         {"file:///tmp/a.html", ""},
                                         {"data:text/html,x", ""},
                                         {"nem cím", ""}}) {
    EXPECT_EQ(permission_origin(c.url), c.origin) << c.url;
  }
}

TEST(SitePermissions, EveryFeatureHasAKeyThatReadsBack) {
  // Covers only what kPermissionFeatures lists, so a new feature has to be added there to be
  // tested.
  for (F f : kPermissionFeatures) EXPECT_EQ(permission_feature_from_key(permission_feature_key(f)), f);
  EXPECT_EQ(permission_feature_from_key("clipboard"), std::nullopt);
  EXPECT_EQ(permission_feature_from_key(""), std::nullopt);
}

TEST(SitePermissions, AnswersAreKeptInTheFileAndReadBackAfterARestart) {
  TempDir dir;
  const auto file = dir.path() / "data" / "site_permissions.json";
  {
    SitePermissions p(file);
    EXPECT_EQ(p.answer("https://a.example", F::Camera), std::nullopt);
    ASSERT_TRUE(p.set("https://a.example", F::Camera, true));
    ASSERT_TRUE(p.set("https://a.example", F::Notifications, false));
    ASSERT_TRUE(p.set("http://b.example:8080", F::Geolocation, true));
    ASSERT_TRUE(p.set("https://a.example", F::Camera, false));  // a later answer replaces the earlier one
    // The origin must already be in its reduced form. Both refused calls change nothing: the file
    // below still has the camera on "deny".
    EXPECT_FALSE(p.set("https://a.example/path", F::Camera, true));
    EXPECT_FALSE(p.set("", F::Camera, true));
  }
  EXPECT_EQ(*fs::read_file(file), R"({"version":1,"sites":{"http://b.example:8080":{"geolocation":"allow"},)"
                                  R"("https://a.example":{"notifications":"deny","camera":"deny"}}})"
                                  "\n");
  SitePermissions again(file);
  // An empty optional does not equal false, so this tells a kept refusal from no answer at all.
  EXPECT_EQ(again.answer("https://a.example", F::Camera), false);
  EXPECT_EQ(again.answer("https://a.example", F::Microphone), std::nullopt);
  EXPECT_EQ(again.answer("http://b.example:8080", F::Geolocation), true);
  EXPECT_EQ(again.answer("http://b.example", F::Geolocation), std::nullopt);  // another port, another site
  EXPECT_EQ(again.list(), (std::vector<KeptPermission>{{"http://b.example:8080", F::Geolocation, true},
                                                       {"https://a.example", F::Notifications, false},
                                                       {"https://a.example", F::Camera, false}}));

  // Removing forgets one answer; the last one of a site takes the site with it.
  EXPECT_EQ(*again.remove("https://a.example", F::Camera), true);
  // The call itself succeeds; the inner false says there was nothing left to remove.
  EXPECT_EQ(*again.remove("https://a.example", F::Camera), false);
  EXPECT_EQ(*again.remove("https://a.example", F::Notifications), true);
  EXPECT_EQ(*fs::read_file(file), R"({"version":1,"sites":{"http://b.example:8080":{"geolocation":"allow"}}})"
                                  "\n");
  EXPECT_EQ(SitePermissions(file).list(),
            (std::vector<KeptPermission>{{"http://b.example:8080", F::Geolocation, true}}));
}

TEST(SitePermissions, OnlyWhatThisBrowserWritesIsRead) {
  TempDir dir;
  const auto file = dir.path() / "site_permissions.json";
  // Bad entries are dropped one at a time. ok.example keeps its camera answer although its other
  // three are an unknown feature, an unknown word and a value that is not text. A site whose key
  // is not a reduced origin, or whose value is not an object, is skipped whole.
  std::ofstream(file)
      << R"({"version":1,"sites":{)"
         R"("https://ok.example":{"camera":"allow","clipboard":"allow","microphone":"yes","geolocation":true},)"
         R"("https://OK.example":{"camera":"allow"},)"
         R"("https://path.example/x":{"camera":"allow"},)"
         R"("file:///tmp":{"camera":"allow"},)"
         R"("https://list.example":["camera"],)"
         R"("http://deny.example:81":{"notifications":"deny"}}})";
  // The list does not follow the file: deny.example is written last and comes out first.
  EXPECT_EQ(SitePermissions(file).list(),
            (std::vector<KeptPermission>{{"http://deny.example:81", F::Notifications, false},
                                         {"https://ok.example", F::Camera, true}}));
  // Opening the stream empties the file, so each write replaces the previous content. Text that
  // cannot be parsed, or "sites" of the wrong kind, gives an empty list and no error.
  std::ofstream(file) << "{nem json";
  EXPECT_TRUE(SitePermissions(file).list().empty());
  std::ofstream(file) << R"({"version":1,"sites":[]})";
  EXPECT_TRUE(SitePermissions(file).list().empty());
}

TEST(SitePermissions, AFailedWriteIsReportedAndTheAnswerStillHoldsForTheRun) {
  TempDir dir;
  // A folder where the file should be: nothing can be renamed over it, for root either.
  const auto file = dir.path() / "site_permissions.json";
  std::filesystem::create_directories(file);
  SitePermissions p(file);
  // Unlike a refused origin, a failed write still leaves the answer in memory, so the choice holds
  // while this object lives even though the caller is told it was not saved.
  auto st = p.set("https://a.example", F::Camera, true);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().display().find("site_permissions.json írása sikertelen"), std::string::npos);
  EXPECT_EQ(p.answer("https://a.example", F::Camera), true);
}

}  // namespace
}  // namespace velko
