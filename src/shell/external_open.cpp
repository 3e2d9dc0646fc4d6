#include "base/log.h"
#include "shell/launch_args.h"
#include "shell/shell.h"

namespace velko {
namespace {
constexpr log::Logger kLog("velko_shell");
}

void Shell::open_external_tabs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    // The command line and the hand-over were checked where they arrived; this is the
    // last gate before a view loads the address, so it holds to the same rule.
    if (auto resolved = launch::resolve_argument(url); !resolved || *resolved != url) {
      kLog.warn("Kívülről kért cím elutasítva", {{"url", url}});
      continue;
    }
    if (auto r = open_tab(url); !r)
      kLog.error("Kívülről kért cím megnyitása sikertelen", {{"url", url}, {"error", r.error()}});
  }
}

void Shell::open_external(const std::vector<std::string>& urls) {
  leave_fullscreen();
  open_external_tabs(urls);
  window->bring_to_front();
}

}  // namespace velko
