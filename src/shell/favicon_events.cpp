// The shell's part in site icons: keeping the icon a tab's page gave, naming it for the
// tab strip, and dropping icons nobody's rows use any more.
#include "base/log.h"
#include "shell/favicons.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

std::string Shell::tab_favicon_url(std::string_view url) const {
  auto host = favicon_host(url);
  if (!host) return {};
  auto it = favicon_revisions.find(*host);
  return favicon_url(*host, it == favicon_revisions.end() ? 0 : it->second);
}

void Shell::on_icon_changed(const event::IconChanged& e) {
  if (!favicons) return;
  auto tab = tabs.get(e.tab);
  if (!tab) return;
  auto host = favicon_host(e.url);
  // The icon must belong to the page the tab shows now: one that arrives after the tab
  // went on to another site is not that site's.
  if (!host || favicon_host(tab->url) != host) return;
  if (!is_acceptable_favicon_png(e.png, FaviconStore::kMaxPngBytes)) {
    kLog.debug("Oldalikon elutasítva", {{"host", *host}, {"bytes", e.png.size()}});
    return;
  }
  auto changed = favicons->put(*host, e.png);
  if (!changed) {
    kLog.warn("favicons mentése sikertelen", {{"error", changed.error()}, {"host", *host}});
    return;
  }
  if (!*changed) return;
  ++favicon_revisions[*host];
  push_tabs_update();
}

void Shell::prune_favicons() {
  if (!favicons) return;
  auto removed = favicons->prune([](std::string_view url) { return favicon_host(url); });
  if (!removed) {
    kLog.warn("favicons prune hiba", {{"error", removed.error()}});
  } else if (*removed > 0) {
    kLog.debug("favicons — nem használt ikonok törölve", {{"removed", *removed}});
  }
}

}  // namespace velko
