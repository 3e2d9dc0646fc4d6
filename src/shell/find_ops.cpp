#include "base/log.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

void Shell::on_find_open() {
  const auto active = tabs.active();
  if (!active || !active_view()) return;
  leave_fullscreen();
  const bool was_open = find_tab == active;
  find_tab = active;
  if (auto tab = tabs.get(*active); tab && !was_open) find_url = tab->url;
  // The bar shows the last text selected, so typing replaces it and Enter repeats it.
  push_to_chrome(protocol::to_ui::FindBar{true, find_text});
  if (!was_open) layout();
  (void)chrome->focus();
}

void Shell::on_find_query(const std::string& text, bool backwards) {
  if (!find_tab || find_tab != tabs.active()) return;
  WebView* view = active_view();
  if (!view) return;
  find_text = text;
  view->find(text, backwards);
  if (text.empty()) push_to_chrome(protocol::to_ui::FindResult{0, 0});
}

void Shell::on_find_next(bool backwards) {
  // F3 without a search behind it opens the bar, as Ctrl+F does.
  if (find_text.empty()) {
    on_find_open();
    return;
  }
  if (find_tab != tabs.active()) on_find_open();
  if (find_tab != tabs.active()) return;
  if (WebView* view = active_view()) view->find(find_text, backwards);
}

void Shell::close_find(bool focus_page) {
  if (!find_tab) return;
  const TabId tab = *find_tab;
  find_tab.reset();
  if (auto it = views.find(tab); it != views.end()) it->second->find("", false);
  push_to_chrome(protocol::to_ui::FindBar{false, find_text});
  layout();
  if (focus_page && tabs.active() == tab) {
    if (WebView* view = active_view()) (void)view->focus();
  }
  kLog.trace("Keresősáv bezárva", {{"tab", tab}});
}

bool Shell::sync_find() {
  if (!find_tab) return false;
  if (find_tab == tabs.active() && views.count(*find_tab)) return true;
  // Another tab came to the front (or the searched one went): its search ends with it.
  const TabId tab = *find_tab;
  find_tab.reset();
  if (auto it = views.find(tab); it != views.end()) it->second->find("", false);
  push_to_chrome(protocol::to_ui::FindBar{false, find_text});
  return false;
}

void Shell::on_find_result(const event::FindResult& e) {
  // A late count for a search that was closed or belongs to another tab says nothing.
  if (find_tab != e.tab || tabs.active() != e.tab) return;
  push_to_chrome(protocol::to_ui::FindResult{e.active, e.total});
}

}  // namespace velko
