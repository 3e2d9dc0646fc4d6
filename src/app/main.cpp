#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/fs.h"
#include "base/log.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/single_instance.h"
#include "shell/instance_message.h"
#include "shell/launch_args.h"
#ifdef VELKO_WITH_QT
#include "app/browser.h"
#include "qt/desktop.h"
#endif

namespace {

constexpr velko::log::Logger kLog("velko");

// How long a second start waits for the running instance to take its addresses; the
// first instance may itself be starting and not yet listening.
constexpr std::chrono::seconds kHandOverPatience{20};

struct Instance {
  std::unique_ptr<velko::linux_instance::InstanceLock> lock;  // held for the life of the process
  std::optional<std::filesystem::path> socket;                // where to listen; none: run alone
  std::optional<std::string> answer;                          // set: another instance took over
};

// Becomes the profile's one instance, or hands `urls` to the running one. When the
// machinery itself fails (no private runtime folder, a path too long for a socket) the
// browser still starts, only without the hand-over.
Instance claim_instance(const velko::ProfileDirs& dirs, const std::vector<std::string>& urls) {
  namespace inst = velko::instance;
  const auto endpoint = inst::endpoint(inst::runtime_dir(std::getenv("XDG_RUNTIME_DIR"), dirs.cache), dirs.data);
  Instance out;
  if (endpoint.socket.string().size() > inst::kMaxSocketPath) {
    kLog.warn("A futásidejű mappa útvonala túl hosszú — több VELKO is futhat ezzel a profillal",
              {{"path", endpoint.socket.string()}});
    return out;
  }
  if (auto st = velko::fs::create_directories(endpoint.folder.parent_path()); !st) {
    kLog.warn("Egypéldányos futás kikapcsolva", {{"error", st.error()}});
    return out;
  }
  if (auto st = velko::linux_instance::prepare_private_folder(endpoint.folder); !st) {
    kLog.warn("Egypéldányos futás kikapcsolva", {{"error", st.error()}});
    return out;
  }
  auto claim =
      velko::linux_instance::claim_or_hand_over(endpoint.lock, endpoint.socket, inst::encode(urls), kHandOverPatience);
  if (!claim) {
    kLog.warn("Egypéldányos futás kikapcsolva", {{"error", claim.error()}});
    return out;
  }
  if (claim->unanswered) {
    // Another process holds the profile but takes nothing: a second browser on the same
    // profile would fight it over its files, so this start gives up.
    kLog.error("A profilt egy másik VELKO használja, de nem válaszol", {{"error", *claim->unanswered}});
    out.answer = "";
    return out;
  }
  if (!claim->lock) {
    out.answer = std::move(claim->answer);
    return out;
  }
  out.lock = std::move(claim->lock);
  out.socket = endpoint.socket;
  return out;
}

// Runs the browser; returns only with a fatal start-up error or the loop's exit code.
velko::Result<int> run(const std::vector<std::string>& urls) {
  velko::log::init_from_environment();
#ifdef VELKO_WITH_QT
  // Lives to the end of the process: worker threads of the browser use it too.
  static velko::qt::DesktopPlatform platform(std::make_unique<velko::LinuxPlatform>());
#else
  velko::LinuxPlatform platform;
#endif
  // Without profile folders there is no profile to share: start-up reports the error.
  auto dirs = platform.profile_dirs();
  static Instance instance = dirs ? claim_instance(*dirs, urls) : Instance{};
  if (instance.answer) {
    if (*instance.answer == velko::instance::kAccepted) {
      kLog.info("A VELKO már fut ezzel a profillal — a címeket átvette", {{"urls", static_cast<int64_t>(urls.size())}});
      return 0;
    }
    if (instance.answer->empty()) {
      std::fputs("velko: a profilt egy másik VELKO használja, de nem válaszol\n", stderr);
      return 1;
    }
    std::fputs("velko: a futó VELKO nem fogadta el a címeket\n", stderr);
    return velko::launch::kRefusedExitCode;
  }

  auto core = velko::start_core(platform);
  if (!core) return std::move(core).error();
#ifdef VELKO_WITH_QT
  return velko::run_browser(std::move(core).value(), platform, velko::LaunchContext{urls, instance.socket});
#else
  kLog.info("Init kész, event loop indul", {{"elapsed_ms", velko::elapsed_ms(core->started)}});
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const auto request = velko::launch::parse_arguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (request.action) {
    case velko::launch::Action::Version: std::puts(velko::launch::version_line().c_str()); return 0;
    case velko::launch::Action::Help: std::puts(velko::launch::help_line().c_str()); return 0;
    case velko::launch::Action::Refuse:
      std::fputs((request.message + "\n").c_str(), stderr);
      return velko::launch::kRefusedExitCode;
    case velko::launch::Action::Run: break;
  }
  auto result = run(request.urls);
  if (result) return *result;
  kLog.error("VELKO fatal hiba", {{"error", result.error()}});
  std::string line = "VELKO fatal hiba: " + result.error().display() + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}
