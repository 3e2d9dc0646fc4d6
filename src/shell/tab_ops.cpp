/*
 * Opens, wakes, switches, closes and navigates tabs while keeping the tab list in step with the
 * content views. A tab can be listed without a view: background tabs lose theirs when they are
 * frozen, and activate_tab creates a new one when it finds none. Opening, reopening and switching
 * end alike: background tabs are frozen, the window is laid out, then the tab and navigation
 * updates are pushed. Freezing spares the active tab alone, so the tab list must name the right
 * one before it runs.
 */
#include "base/log.h"
#include "base/text.h"
#include "shell/address.h"
#include "shell/browser_args.h"
#include "shell/desktop_notification.h"
#include "shell/layout.h"
#include "shell/shell.h"

namespace velko {
namespace {
constexpr log::Logger kLog("velko_shell");
}

// The new view is returned without being entered in views. The caller does that, so a failed
// creation leaves the tab's existing view as it was.
Result<std::unique_ptr<WebView>> Shell::create_content_view(TabId id, const std::string& url) {
  ContentViewConfig config;
  config.tab_id = id;
  config.url = url;
  config.load_url = address::to_load_url(url);
  config.init_scripts = content_init_scripts(id, settings, resources_.content_scripts);
  config.user_agent = std::string(kContentUserAgent);
  config.browser_arguments = browser_arguments(settings.hardware_acceleration_enabled);
  config.devtools_enabled = settings.devtools_enabled;
  config.background = content_background();
  config.bounds = compute_layout({window->inner_size(), window->scale_factor(), settings.bookmark_bar_enabled,
                                  chrome_overlay_open, fullscreen})
                      .content.bounds;
  return factory_->create_content_view(config);
}

// Ends a tab's view and clears what is kept for its page, but leaves the entry in the tab list.
// That is why closing, freezing and rebuilding can all use it; a tab without a view returns early.
void Shell::drop_view(TabId id) {
  auto it = views.find(id);
  if (it == views.end()) return;
  // The view is held here so that it outlives its map entry and is closed after the per-tab state
  // is gone.
  std::unique_ptr<WebView> view = std::move(it->second);
  views.erase(it);
  reader_available.erase(id);
  tab_zoom.erase(id);
  shield_pages.erase(id);
  dialogs.page_left(id);
  pending_traversals.erase(id);
  certificate_stops->tab_closed(id);
  sign_in_prompts.tab_closed(id);
  sign_in_answers->forget_tab(id);
  permissions_page_left(id);
  view->close();
  views_closed_since_tick = true;
  schedule_memory_release();
}

Result<TabId> Shell::open_new_tab_with(const std::string& url) {
  leave_fullscreen();
  std::string target(trim_unicode(url));
  // The scheme must be written out in lower case: "example.com" opens the new tab page here,
  // whereas navigate passes such text through address::resolve.
  if (!(target.starts_with("http://") || target.starts_with("https://") || target.starts_with("velko://"))) {
    if (!target.empty()) {
      kLog.warn("open_new_tab_with: nem támogatott séma, NEW_TAB_URL-re esem vissza", {{"url", target}});
    }
    target = std::string(kNewTabUrl);
  }
  return open_tab(target);
}

Result<TabId> Shell::open_tab(const std::string& target) {
  const TabId id = tabs.open(target);
  auto view = create_content_view(id, target);
  if (!view) return std::move(view).error();
  drop_view(id);
  views.emplace(id, std::move(view).value());
  freeze_background_tabs();
  layout();
  push_tabs_update();
  push_nav_update();
  return id;
}

void Shell::activate_tab(TabId id) {
  auto tab = tabs.get(id);
  if (!tab) return;  // a tab closed meanwhile: a late click on it changes nothing
  leave_fullscreen();
  WebView* woken = nullptr;
  if (views.find(id) == views.end()) {
    const std::string url = tab->url.empty() ? std::string(kNewTabUrl) : tab->url;
    auto view = create_content_view(id, url);
    if (!view) {
      // The switch goes ahead without a view; as views still has no entry, the next activation
      // tries again.
      kLog.error("tab ébresztése sikertelen", {{"error", view.error()}});
    } else {
      woken = view.value().get();
      views.emplace(id, std::move(view).value());
    }
  }
  // This has to come before the freezing, which would otherwise drop the view just created, and
  // with it the target of woken.
  tabs.activate(id);
  freeze_background_tabs();
  layout();
  if (woken) (void)woken->focus();
  push_tabs_update();
  push_nav_update();
}

void Shell::on_notification_clicked(const event::NotificationClicked& e) {
  auto id = notification_tab(tabs.snapshot(), tabs.active(), e.origin);
  if (!id) return;  // the site's tabs are gone: the window comes forward as it is
  if (id != tabs.active()) activate_tab(*id);
}

void Shell::close_tab(TabId id) {
  leave_fullscreen();
  drop_view(id);
  // This call also picks the tab that takes over, the last in the list: with tabs 1, 2, 3 and 1
  // active, closing 1 makes 3 active, not 2.
  const auto closed = tabs.close(id);
  if (tabs.size() == 0) {
    (void)open_new_tab_with(std::string(kNewTabUrl));
  } else if (closed.was_active) {
    // The tab that takes over may be asleep: it wakes as on any activation, or the
    // content area would stay empty.
    if (auto next = tabs.active()) {
      // activate_tab freezes, lays out and pushes by itself, so the steps below are not repeated.
      activate_tab(*next);
      return;
    }
  }
  freeze_background_tabs();
  layout();
  push_tabs_update();
  push_nav_update();
}

void Shell::reopen_closed_tab() {
  leave_fullscreen();
  auto closed = tabs.pop_closed();
  if (!closed) return;
  const TabId id = tabs.open(closed->url);
  // Opening sets the address as the title, so the remembered title has to be put back afterwards.
  tabs.set_title(id, closed->title);
  auto view = create_content_view(id, closed->url);
  if (!view) {
    kLog.error("reopen tab sikertelen", {{"error", view.error()}});
  } else {
    views.emplace(id, std::move(view).value());
  }
  freeze_background_tabs();
  layout();
  push_tabs_update();
  push_nav_update();
}

void Shell::cycle_tab(bool backwards) {
  const auto active = tabs.active();
  const auto list = tabs.snapshot();
  const size_t n = list.size();
  if (n < 2) {
    // With a single tab there is nowhere to go, but activating it still wakes it if it has no
    // view.
    if (active) activate_tab(*active);
    return;
  }
  if (!active) return;
  size_t i = 0;
  while (i < n && list[i].id != *active) ++i;
  // The active id and the list are read one after the other, so the id may be missing from the
  // list.
  if (i == n) return;
  // With three tabs, forwards from 2 gives 3 % 3 = 0 and backwards from 0 gives 2. Zero has its
  // own case because an unsigned index cannot go below it.
  const size_t target = backwards ? (i == 0 ? n - 1 : i - 1) : (i + 1) % n;
  tabs.activate(list[target].id);
  activate_tab(list[target].id);
}

void Shell::freeze_background_tabs() {
  if (settings.disable_background_tab_sleep) return;
  const auto active = tabs.active();
  if (!active) return;
  // The ids are gathered first because drop_view erases from views, which would invalidate the
  // iterator of a loop over it.
  std::vector<TabId> ids;
  for (const auto& [id, view] : views) {
    if (id != *active) ids.push_back(id);
  }
  for (TabId id : ids) {
    drop_view(id);
    if (tabs.get(id)) tabs.set_state(id, TabState::Sleeping);
    kLog.debug("háttér-tab fagyasztva — WebView leállítva", {{"id", id}});
  }
}

Status Shell::rebuild_view(TabId id, const std::string& url) {
  auto view = create_content_view(id, url);
  if (!view) return std::move(view).error();
  // The old view goes only once the new one exists, and it must go before emplace, which leaves an
  // existing entry unchanged.
  drop_view(id);
  views.emplace(id, std::move(view).value());
  layout();
  return {};
}

void Shell::reload_if_new_tab() {
  const auto active = tabs.active();
  if (!active) return;
  auto tab = tabs.get(*active);
  if (!tab || !address::is_new_tab_url(tab->url)) return;
  if (WebView* view = active_view()) (void)view->reload();
}

void Shell::navigate(std::string_view text) {
  const std::string target = address::resolve(text, settings.search_template);
  const auto active = tabs.active();
  if (!active) return;
  page_dialogs_left(*active);  // the page it leaves takes its dialogs along
  permissions_page_left(*active);
  // The tab list keeps the resolved address, while the view is given the form to_load_url makes of
  // it.
  tabs.set_url(*active, target);
  tabs.set_visit(*active, std::nullopt);
  if (WebView* view = active_view()) {
    (void)view->load(address::to_load_url(target));
  } else if (auto st = rebuild_view(*active, target); !st) {
    kLog.error("navigate: nincs WebView — újraépítés sikertelen", {{"error", st.error()}});
  }
  push_tabs_update();
  push_nav_update();
  layout();
}

void Shell::load_url_in_active(const std::string& url) {
  const auto active = tabs.active();
  if (!active) return;
  page_dialogs_left(*active);
  permissions_page_left(*active);
  tabs.set_url(*active, url);
  tabs.set_visit(*active, std::nullopt);
  // Without a view the address is just recorded; activate_tab loads it when it creates one.
  if (WebView* view = active_view()) (void)view->load(address::to_load_url(url));
  push_tabs_update();
  push_nav_update();
  layout();
}

}  // namespace velko
