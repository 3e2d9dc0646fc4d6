/*
 * Checks how the shell handles content requests, updater reports, the installer hand-over and its
 * two kinds of background thread. The request and hand-over tests run tables against one shared
 * engine or fake platform, so each row first sets the state it depends on. Reports are followed
 * from the updater's types to the events posted on the loop proxy. The thread tests wait on
 * futures with a long upper limit, so a failure ends the test instead of hanging it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "shell/content_request.h"
#include "shell/fakes.h"
#include "shell/updater.h"
#include "update/launcher.h"

namespace velko {
namespace {

using Action = ContentRequestOutcome::Action;
using Ctx = blocker::ResourceContext;

// The second outcome field tells whether cookies are stripped. It follows the cookie switch even
// for blocked requests and with the blocker off. Internal, data and unreadable URLs are the
// exception: they get false although cookies are blocked in those rows.
TEST(ContentRequest, DecisionTable) {
  // The second rule carries an image option, so the same host is blocked for p.gif as an image and
  // passes for t.js as a script.
  auto engine = blocker::build_adblock_engine("||ads.example^\n||tracker.example^$image\n").value();
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<Ctx> context;
    bool cookies_blocked;
    bool blocker_on;
    ContentRequestOutcome expected;
  };
  const Case cases[] = {
      {"plain page, cookies kept", "https://a.example/", Ctx::Document, false, true, {Action::Proceed, false}},
      {"plain page, cookies blocked", "https://a.example/", Ctx::Document, true, true, {Action::Proceed, true}},
      {"listed host blocked", "https://ads.example/x.js", Ctx::Script, false, true, {Action::Block, false}},
      {"listed host, cookies blocked too", "https://ads.example/x.js", Ctx::Script, true, true, {Action::Block, true}},
      {"type option: image blocked", "https://tracker.example/p.gif", Ctx::Image, false, true, {Action::Block, false}},
      {"type option: script passes",
       "https://tracker.example/t.js",
       Ctx::Script,
       false,
       true,
       {Action::Proceed, false}},
      {"blocker off: cookies still stripped",
       "https://ads.example/x.js",
       Ctx::Script,
       true,
       false,
       {Action::Proceed, true}},
      {"data URL untouched", "data:text/plain,ads.example", Ctx::Other, true, true, {Action::Proceed, false}},
      {"a listed host with the browser's name in its query is still blocked",
       "https://ads.example/?q=VELKO",
       Ctx::Document,
       true,
       true,
       {Action::Block, true}},
      {"unreadable URL untouched", std::nullopt, Ctx::Document, true, true, {Action::Proceed, false}},
      {"internal page to its handler",
       "http://velko.localhost/history/",
       Ctx::Document,
       true,
       true,
       {Action::ServeInternal, false}},
      {"internal scheme to its handler", "velko://settings/", Ctx::Fetch, true, true, {Action::ServeInternal, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is shared between the rows, so the switch is set each time; otherwise the
    // "blocker off" row would carry over into the later ones.
    engine->set_enabled(c.blocker_on);
    CookieFlag cookies(c.cookies_blocked);
    EXPECT_EQ(decide_content_request({c.url, "https://site.example/", c.context}, cookies, *engine), c.expected);
  }
}

TEST(UpdaterReports, MapToLoopEvents) {
  auto progress = to_user_event(update::UpdateProgress{10, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<event::UpdateProgress>(progress));
  EXPECT_EQ(std::get<event::UpdateProgress>(progress).received, 10u);
  // An unknown total stays empty and is not turned into 0.
  EXPECT_FALSE(std::get<event::UpdateProgress>(progress).total);
  auto ready = to_user_event(update::UpdateReady{"/c/updates/v.AppImage"});
  EXPECT_EQ(std::get<event::UpdateReady>(ready).installer_path, "/c/updates/v.AppImage");
  auto error = to_user_event(update::UpdateError{"Letöltés sikertelen: x"});
  EXPECT_EQ(std::get<event::UpdateError>(error).message, "Letöltés sikertelen: x");

  testing::FakeProxy proxy;
  // The proxy lives on the stack, so the shared pointer gets a deleter that does nothing; the
  // default one would try to delete a local variable.
  auto post = post_update_offer(std::shared_ptr<EventProxy>(&proxy, [](EventProxy*) {}));
  EXPECT_TRUE(post(update::UpdateInfo{"0.1.3", "0.2.0", "https://dl.example/p.AppImage", ""}));
  ASSERT_EQ(proxy.posted.size(), 1u);
  const auto& offer = std::get<event::UpdateAvailable>(proxy.posted[0]);
  EXPECT_EQ(offer.current, "0.1.3");
  EXPECT_EQ(offer.latest, "0.2.0");
  EXPECT_EQ(offer.msi_url, "https://dl.example/p.AppImage");
}

// The updater the browser makes: inside an AppImage the hand-over replaces the image the
// APPIMAGE variable names (resolved), never the executable inside its read-only mount.
TEST(ReleaseUpdater, HandsOverToTheAppImageOrTheRealExecutable) {
  // Has to be a writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/velko-handover-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::filesystem::path image = dir / "Apps" / "VELKO.AppImage";
  const std::filesystem::path mounted = dir / "mount" / "usr" / "bin" / "velko";
  const std::filesystem::path link = dir / "velko-link";
  const std::filesystem::path package = dir / "cache" / "updates" / "VELKO-Browser-x86_64.AppImage";
  // The files must really exist: std::filesystem::canonical, used for the expected target below,
  // fails on a missing path.
  for (const auto& f : {image, mounted, package}) {
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f) << "x";
  }
  std::filesystem::create_symlink(image, link);

  testing::FakePlatform platform;
  platform.exe = mounted;
  const update::UpdateChannel channel{"https://releases.example/latest", {}, {}};
  // Without a release channel there is no updater at all, and the caller gets a null pointer.
  EXPECT_EQ(make_release_updater(std::nullopt, platform, update::Installation{}), nullptr);

  struct Case {
    const char* name;
    std::optional<std::string> appimage;          // the variable's value; nullopt: unset
    std::optional<std::filesystem::path> target;  // nullopt: nothing is replaced
  } cases[] = {
      {"from an AppImage", image.string(), image},
      {"through a link to it", link.string(), image},
      // Neither an AppImage nor a per-user install: the package manager's files, never ours.
      {"not from an AppImage", std::nullopt, std::nullopt},
      {"an empty variable", std::string(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable has to be set before the updater is made, because the installation is detected
    // from it at that moment.
    if (c.appimage) {
      ::setenv("APPIMAGE", c.appimage->c_str(), 1);
    } else {
      ::unsetenv("APPIMAGE");
    }
    auto updater = make_release_updater(
        channel, platform, update::detect_installation(platform.own_executable(), update::running_appimage()));
    ASSERT_NE(updater, nullptr);
    platform.started.clear();
    const Status launched = updater->launch_installer(package);
    // An updater exists for package-managed installs too. The refusal comes only at launch, as an
    // error, and no process may have been started by then.
    if (!c.target) {
      ASSERT_FALSE(launched.ok());
      EXPECT_EQ(launched.error().display(), "A csomagkezelő telepítette VELKO-t: a frissítést is az telepíti");
      EXPECT_TRUE(platform.started.empty());
      continue;
    }
    ASSERT_TRUE(launched.ok());
    ASSERT_EQ(platform.started.size(), 1u);
    const auto& argv = platform.started[0];
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(argv[3], package.string());
    // The target is passed with links resolved, so starting through velko-link still replaces the
    // image file and not the link.
    EXPECT_EQ(argv[4], std::filesystem::canonical(*c.target).string());
  }
  ::unsetenv("APPIMAGE");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velko

#include <pthread.h>

#include <atomic>
#include <future>
#include <thread>

#include "shell/fakes.h"
#include "shell/threads.h"

namespace velko {
namespace {

// The name has 15 characters, the longest Linux accepts for a thread, so a longer one could not be
// read back whole.
TEST(ThreadTimers, RunOnANamedThreadAfterTheDelay) {
  ThreadTimers timers;
  std::promise<std::string> name;
  // Taken before the timer is scheduled, so the measured time can only be longer than the real
  // delay and the 20 ms lower bound holds on a slow machine.
  const auto start = std::chrono::steady_clock::now();
  timers.run_after(std::chrono::milliseconds(20), "velko-fs-settle", [&name] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name.set_value(buf);
  });
  auto f = name.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), "velko-fs-settle");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// A proxy that answers from any thread and stops after a few posts, like a closed loop.
class CountingProxy final : public EventProxy {
 public:
  // The first two ticks return true; the third fulfils the promise and returns false. The poster
  // has to stop there, since a fourth tick would set the promise again and throw. Other events are
  // refused without being counted.
  bool post(UserEvent e) override {
    if (!std::holds_alternative<event::Tick>(e)) return false;
    if (++count_ >= 3) {
      done_.set_value();
      return false;
    }
    return true;
  }
  // Can be called only once, because a promise hands out a single future.
  std::future<void> finished() { return done_.get_future(); }

 private:
  // Atomic because post may be called from any thread.
  std::atomic<int> count_{0};
  std::promise<void> done_;
};

TEST(TickThread, PostsTicksUntilTheLoopIsGone) {
  auto proxy = std::make_shared<CountingProxy>();
  auto finished = proxy->finished();
  ASSERT_TRUE(start_tick_thread(proxy, std::chrono::milliseconds(1)));
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace velko
