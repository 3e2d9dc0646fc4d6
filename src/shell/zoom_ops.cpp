#include "base/log.h"
#include "shell/shell.h"
#include "shell/site_zoom.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

int Shell::zoom_of(TabId id) const {
  auto it = tab_zoom.find(id);
  return it == tab_zoom.end() ? 100 : it->second;
}

void Shell::apply_zoom(TabId id, int percent) {
  auto view = views.find(id);
  if (view == views.end()) return;
  // A new view starts at 100%; only a change is handed to the engine.
  if (zoom_of(id) == percent) return;
  tab_zoom[id] = percent;
  view->second->set_zoom(percent / 100.0);
}

void Shell::change_zoom(std::optional<bool> in) {
  const auto active = tabs.active();
  if (!active || !active_view()) return;
  const int next = in ? next_zoom_step(zoom_of(*active), *in) : 100;
  auto tab = tabs.get(*active);
  const std::string site = zoom_site(tab ? tab->url : std::string());
  if (site.empty()) {
    // Not a web site (an internal page, a file): zoomed while it is shown, not kept.
    apply_zoom(*active, next);
  } else {
    if (auto st = site_zoom.set(site, next); !st) {
      kLog.warn("Nagyítás mentése sikertelen", {{"error", st.error()}});
    }
    // Every open page of the site follows, as it would on its next load anyway.
    for (const auto& [id, view] : views) {
      auto other = tabs.get(id);
      if (other && zoom_site(other->url) == site) apply_zoom(id, next);
    }
  }
  push_zoom_level();
}

void Shell::zoom_for_page(TabId id, std::string_view url) { apply_zoom(id, site_zoom.percent(zoom_site(url))); }

void Shell::push_zoom_level() {
  const auto active = tabs.active();
  const int percent = active ? zoom_of(*active) : 100;
  if (percent == zoom_shown) return;
  zoom_shown = percent;
  push_to_chrome(protocol::to_ui::ZoomLevel{percent});
}

}  // namespace velko
