#include <cstdio>
#include <memory>
#include <string>

#include "app/startup.h"
#include "base/log.h"
#include "platform/linux/linux_platform.h"
#ifdef VELKO_WITH_QT
#include "app/browser.h"
#include "qt/desktop.h"
#endif

namespace {

constexpr velko::log::Logger kLog("velko");

// Runs the browser; returns only with a fatal start-up error or the loop's exit code.
velko::Result<int> run() {
  velko::log::init_from_environment();
#ifdef VELKO_WITH_QT
  // Lives to the end of the process: worker threads of the browser use it too.
  static velko::qt::DesktopPlatform platform(std::make_unique<velko::LinuxPlatform>());
#else
  velko::LinuxPlatform platform;
#endif
  auto core = velko::start_core(platform);
  if (!core) return std::move(core).error();
#ifdef VELKO_WITH_QT
  return velko::run_browser(std::move(core).value(), platform);
#else
  kLog.info("Init kész, event loop indul", {{"elapsed_ms", velko::elapsed_ms(core->started)}});
  return 0;
#endif
}

}  // namespace

int main() {
  auto result = run();
  if (result) return *result;
  kLog.error("VELKO fatal hiba", {{"error", result.error()}});
  std::string line = "VELKO fatal hiba: " + result.error().display() + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}
