// How the HUD offers a found release: to install it, or, when the browser's files belong to a
// package manager, to open the release's page.
#include "shell/browser_args.h"
#include "shell/launch_args.h"
#include "shell/shell.h"

namespace velko {

bool Shell::update_offered_by_page() const {
  if (updater_ && updater_->installs_updates()) return false;
  // The page comes from the feed: only an https address a tab may open from outside is taken.
  if (pending_update_page.rfind("https://", 0) != 0) return false;
  auto resolved = launch::resolve_argument(pending_update_page);
  return resolved && *resolved == pending_update_page;
}

void Shell::push_update_offer() {
  if (!pending_update_latest) return;
  const std::string current(kVersion);
  if (update_offered_by_page()) {
    push_to_hud(protocol::to_ui::UpdateReleasePage{current, *pending_update_latest});
  } else if (pending_update_msi_url && !pending_update_msi_url->empty()) {
    push_to_hud(protocol::to_ui::UpdateAvailable{current, *pending_update_latest});
  }
}

}  // namespace velko
