/*
 * Builds the browser shell and then runs it from posted events: create() makes the content, chrome
 * and HUD views, and handle() routes each event to its handler. A handler typically changes the
 * tab list or shell state first, then pushes the result to the chrome page or HUD as a script, and
 * calls layout() when the geometry or the visible view may change. Tabs and views are separate
 * records joined by the tab id, so a sleeping tab stays in the strip without a view. Pushing the
 * tab list also hands the session to its writer, which keeps the saved tabs in step with the
 * strip.
 */
#include "shell/shell.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "shell/address.h"
#include "shell/browser_args.h"
#include "shell/internal_pages.h"
#include "shell/layout.h"
#include "shell/stacking.h"
#include "store/bookmark_bar.h"
#include "ui/pages.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

// Whether two addresses of a tab are the same document: they differ at most in the fragment.
bool same_document(std::string_view a, std::string_view b) {
  // Without a '#', find returns npos and substr keeps the whole address, so "/doc" and "/doc#part"
  // compare equal while "/doc" and "/doc?x" do not.
  return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

protocol::to_ui::TabState to_ui_state(TabState s) {
  switch (s) {
    case TabState::Active: return protocol::to_ui::TabState::Active;
    case TabState::Background: return protocol::to_ui::TabState::Background;
    case TabState::Sleeping: return protocol::to_ui::TabState::Sleeping;
  }
  return protocol::to_ui::TabState::Background;
}

// Any state text other than the two finished ones counts as still in progress.
protocol::to_ui::DownloadState download_state(std::string_view s) {
  if (s == "completed") return protocol::to_ui::DownloadState::Completed;
  if (s == "interrupted") return protocol::to_ui::DownloadState::Interrupted;
  return protocol::to_ui::DownloadState::InProgress;
}

void push_to_view(WebView* view, const protocol::ToUi& message) {
  // A null view makes the push a no-op, so callers need not check whether the HUD was created or
  // the active tab has a view.
  if (!view) return;
  (void)view->run_script(protocol::push_script(message));  // a lost message is not retried
}

}  // namespace

// The flag and snapshot initializers read the member `settings`, because parts.settings has been
// moved from by then. Members are initialized in declaration order, so `settings` must stay
// declared ahead of both.
Shell::Shell(ShellParts& parts)
    : proxy(std::move(parts.proxy)),
      settings(std::move(parts.settings)),
      data_dir(parts.dirs.data),
      cache_dir(parts.dirs.cache),
      config_dir(parts.dirs.config),
      window(parts.window),
      blocker(std::move(parts.blocker)),
      cookie_flag(parts.cookie_flag ? std::move(parts.cookie_flag)
                                    : std::make_shared<CookieFlag>(settings.block_all_cookies)),
      settings_snapshot(std::make_shared<SettingsSnapshotCell>(settings_snapshot_json(settings))),
      tabs(*parts.clock),
      store(std::move(parts.store)),
      favicons(std::move(parts.favicons)),
      site_zoom(parts.dirs.data / "site_zoom.json"),
      site_permissions(parts.dirs.data / "site_permissions.json"),
      factory_(parts.factory),
      platform_(parts.platform),
      clock_(parts.clock),
      timers_(parts.timers),
      lifecycle_(parts.lifecycle),
      updater_(std::move(parts.updater)),
      resources_(std::move(parts.resources)) {
  certificate_exceptions =
      parts.certificate_exceptions ? parts.certificate_exceptions : std::make_shared<CertificateExceptions>();
  sign_in_answers = parts.sign_in_answers ? parts.sign_in_answers : std::make_shared<SignInAnswers>();
  // A flag handed in through `parts` may hold another value; the loaded settings win.
  cookie_flag->set(settings.block_all_cookies);
  load_shield_exemptions(parts);
  filter_lists = std::move(parts.filter_lists);
}

// A failed content or chrome view fails the whole creation and the half-built shell is destroyed
// on return. A failed HUD is only logged, and the browser runs without it.
Result<std::unique_ptr<Shell>> Shell::create(ShellParts parts) {
  std::unique_ptr<Shell> shell(new Shell(parts));
  Shell& s = *shell;
  s.apply_downloads_directory();

  // The old file has to be read before save_session() below can replace it with this run's tabs.
  auto previous = load_session(s.data_dir / kSessionFileName);
  // An empty session counts as none. This also protects add_session_tabs(), which takes the front
  // of its list when no active tab matched.
  if (previous && previous->tabs.empty()) previous.reset();
  const bool restore = previous && s.settings.on_startup == kStartupLastSession;
  std::vector<std::string> external = parts.open_at_start;
  std::string first_url = s.settings.homepage;
  TabId first = 0;
  if (restore) {
    first = s.add_session_tabs(*previous);
    s.tabs.activate(first);
    first_url = s.tabs.get(first)->url;
  } else {
    // Without a restore, the first outside address takes the homepage's place: given a and b, a
    // becomes the first tab and b goes to open_external_tabs(). With a restore, both go there.
    if (!external.empty()) {
      first_url = external.front();
      external.erase(external.begin());
    }
    first = s.tabs.open(first_url);
  }
  // One page load can push the tab list several times in a row, for its address and its title; the
  // delay folds such a burst into one write.
  s.session_writer = std::make_unique<SessionWriter>(s.data_dir / kSessionFileName, std::chrono::milliseconds(1000));
  auto content = s.create_content_view(first, first_url);
  if (!content) return std::move(content).error();
  s.views.emplace(first, std::move(content).value());

  // Only gives the chrome and HUD views their starting bounds; layout() computes the rectangles
  // again once the views exist.
  const auto strip =
      compute_layout({s.window->inner_size(), s.window->scale_factor(), s.settings.bookmark_bar_enabled});
  // The chrome page arrives with the tab strip, the address and the bar already in it, so
  // its first frame shows them without waiting for its "ui.ready" to be answered.
  ChromeViewConfig chrome_config{ui::chrome_page_with_state(s.resources_.chrome_html, s.chrome_start_state()),
                                 browser_arguments(s.settings.hardware_acceleration_enabled),
                                 s.settings.devtools_enabled, strip.chrome.bounds};
  auto chrome = s.factory_->create_chrome_view(chrome_config);
  if (!chrome) return std::move(chrome).error().wrap("WebView2 chrome példány létrehozása sikertelen");
  s.chrome = std::move(chrome).value();

  HudViewConfig hud_config{s.resources_.hud_html, chrome_config.browser_arguments, strip.hud.bounds};
  auto hud = s.factory_->create_hud_view(hud_config);
  if (hud) {
    s.hud = std::move(hud).value();
  } else {
    kLog.warn("HUD WebView nem jött létre — verzió badge / frissítés-kártya nem fog megjelenni.",
              {{"error", hud.error()}});
  }
  // The question lives on the HUD: without one, a killed run's tabs are not offered.
  if (!restore && previous && !previous->clean && s.hud) {
    s.session_offer = std::move(previous);
    // The HUD's script reads ids as numbers: this one must survive a double exactly (the
    // largest such integer; the engine host counts its dialogs from 1).
    s.session_offer_id = (1ull << 53) - 1;
  }
  s.layout();
  if (!external.empty()) s.open_external_tabs(external);
  // While an offer is pending this does nothing, so the previous run's file survives until it is
  // answered. Otherwise the writer gets this run's tabs, marked as not cleanly ended.
  s.save_session();
  return shell;
}

// ---------------------------------------------------------------- pushes

void Shell::push_to_chrome(const protocol::ToUi& message) { push_to_view(chrome.get(), message); }
void Shell::push_to_hud(const protocol::ToUi& message) { push_to_view(hud.get(), message); }
void Shell::push_to_active(const protocol::ToUi& message) { push_to_view(active_view(), message); }

// Null when no tab is active or the active tab has no view, so callers must check the result.
WebView* Shell::active_view() {
  auto id = tabs.active();
  if (!id) return nullptr;
  auto it = views.find(*id);
  return it == views.end() ? nullptr : it->second.get();
}

protocol::to_ui::TabsUpdate Shell::tabs_update_message() const {
  protocol::to_ui::TabsUpdate msg;
  for (const auto& tab : tabs.snapshot()) {
    auto a = audio.find(tab.id);
    msg.tabs.push_back({tab.id, tab.url, tab.title, to_ui_state(tab.state), a != audio.end() && a->second,
                        tab_favicon_url(tab.url), tab_capture_key(tab.id)});
  }
  msg.active = tabs.active();
  return msg;
}

// A handler that changes a tab has to end up here, or the strip keeps showing the old state and
// the session file misses the change.
void Shell::push_tabs_update() {
  push_to_chrome(tabs_update_message());
  save_session();
}

std::optional<protocol::to_ui::NavUpdate> Shell::nav_update_message() {
  auto id = tabs.active();
  if (!id) return std::nullopt;
  auto tab = tabs.get(*id);
  protocol::to_ui::NavUpdate msg;
  msg.url = address::display_url(tab ? tab->url : std::string());
  msg.certificate_error = certificate_failed(*id);
  // Without a view there is no engine history to ask, so both flags keep the message's defaults.
  if (WebView* view = active_view()) {
    msg.can_back = view->can_go_back();
    msg.can_forward = view->can_go_forward();
  }
  return msg;
}

void Shell::push_nav_update() {
  auto msg = nav_update_message();
  if (!msg) return;
  push_to_chrome(*msg);
  // The reader offer belongs to the active tab, so it is looked up again whenever the tab or its
  // address changes.
  push_reader_available();
  push_zoom_level();
  push_shield();
}

void Shell::push_reader_available() {
  auto id = tabs.active();
  // No active tab and no entry for it both end as end(), which reads as "not available".
  auto it = id ? reader_available.find(*id) : reader_available.end();
  const bool on = it != reader_available.end() && it->second;
  // reader_offer_shown holds the last value sent, so repeated calls reach the chrome page only on
  // a change.
  if (on == reader_offer_shown) return;
  reader_offer_shown = on;
  push_to_chrome(protocol::to_ui::ReaderAvailable{on});
}

void Shell::push_window_state() { push_to_chrome(protocol::to_ui::WindowState{window->is_maximized()}); }

protocol::to_ui::BookmarksBar Shell::bookmarks_bar_message() const {
  BookmarkBar bar = build_bookmark_bar(settings.bookmark_bar_enabled, store.get());
  protocol::to_ui::BookmarksBar msg;
  msg.visible = bar.visible;
  for (auto& item : bar.items) msg.items.push_back({std::move(item.url), std::move(item.title)});
  return msg;
}

void Shell::push_bookmarks_bar() { push_to_chrome(bookmarks_bar_message()); }

// Builds a JSON array with the same message builders the later pushes use, so the first frame and
// the updates cannot disagree in form. The first tab must already be open, or the navigation entry
// is left out.
std::string Shell::chrome_start_state() {
  std::vector<protocol::ToUi> messages;
  messages.emplace_back(tabs_update_message());
  if (auto nav = nav_update_message()) messages.emplace_back(std::move(*nav));
  messages.emplace_back(bookmarks_bar_message());
  messages.emplace_back(protocol::to_ui::WindowState{window->is_maximized()});
  messages.emplace_back(protocol::to_ui::ReaderSideButton{settings.reader_side_button_enabled});
  std::string json = "[";
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i) json += ',';
    protocol::write_to_ui(json, messages[i]);
  }
  json += ']';
  return json;
}

void Shell::push_history_list() {
  protocol::to_ui::HistoryList msg;
  // With no store, or after a failed query, the page still gets a message, with an empty list.
  if (store) {
    if (auto rows = store->list_history()) {
      for (auto& r : rows.value()) msg.entries.push_back({r.id, std::move(r.title), std::move(r.url), r.visited_at});
    }
  }
  push_to_active(msg);
}

void Shell::poll_power_status() {
  const PowerStatus status = platform_->power_status();
  // On battery either the system's saver or the automatic setting is enough; on mains only the
  // system's saver counts. With the setting on and the system's saver off, unplugging turns this
  // on and plugging in turns it off.
  const bool on = status.on_battery ? (status.battery_saver || settings.battery_saver_auto) : status.battery_saver;
  if (on == battery_saver_on) return;
  battery_saver_on = on;
  push_to_chrome(protocol::to_ui::BatterySaver{on});
}

// ---------------------------------------------------------------- layout and stacking

Rgba Shell::content_background() const {
  switch (settings.theme) {
    case Theme::Dark: return kDarkBackground;
    case Theme::Light: return kLightBackground;
    case Theme::System: return window->prefers_dark_theme() ? kDarkBackground : kLightBackground;
  }
  return kLightBackground;
}

// Recomputes the geometry from the current state instead of adjusting the old one, so it can be
// called after any change. The sync calls come before compute_layout() because their results are
// part of its input.
void Shell::layout() {
  const auto active = tabs.active();
  bool active_is_new_tab = false;
  if (active) {
    if (auto tab = tabs.get(*active)) active_is_new_tab = address::is_new_tab_url(tab->url);
  }
  const bool dialog_open = sync_dialog();
  const bool find_open = sync_find();
  LayoutInput input{window->inner_size(),
                    window->scale_factor(),
                    settings.bookmark_bar_enabled,
                    chrome_overlay_open,
                    fullscreen,
                    active_is_new_tab,
                    pending_update_msi_url.has_value(),
                    dialog_open,
                    find_open};
  input.permission_prompt = sync_permission();
  input.menu_open = sync_context_menu();
  const LayoutResult r = compute_layout(input);
  WebView* current = active_view();
  // The other views are hidden before the active one is shown. If the active tab has no view, all
  // content views end up hidden.
  for (auto& [id, view] : views) {
    if (view.get() == current) continue;
    view->set_visible(false);
  }
  if (current) {
    current->set_bounds(r.content.bounds);
    current->set_visible(true);
  }

  if (fullscreen) {
    if (hud) hud->set_visible(false);
    chrome->set_visible(false);
    // The plan answers with indices into this list, so the order of pushing must match the indices
    // passed on: chrome is 0, and the active view's index is the list size just before it is
    // added. With a HUD and the active view first among the views, that index is 2.
    std::vector<WebView*> children{chrome.get()};
    if (hud) children.push_back(hud.get());
    std::optional<size_t> active_index;
    for (auto& [id, view] : views) {
      if (view.get() == current) active_index = children.size();
      children.push_back(view.get());
    }
    for (const auto& step : plan_fullscreen_stacking(children.size(), 0, active_index)) {
      if (step.action == StackStep::Action::Raise) {
        children[step.index]->raise();
      } else {
        children[step.index]->lower();
      }
    }
    // The normal bounds and stacking below must not be applied while fullscreen lasts.
    return;
  }

  chrome->set_bounds(r.chrome.bounds);
  chrome->set_visible(true);
  if (hud) {
    hud->set_bounds(r.hud.bounds);
    hud->set_visible(r.hud.visible);
  }
  fix_z_order();
}

// Restores the normal order with content views first in the list, then chrome, then HUD: with
// three content views, chrome is index 3 and the HUD 4. Fullscreen has its own stacking in
// layout(), so this leaves it alone.
void Shell::fix_z_order() {
  if (fullscreen) return;
  std::vector<WebView*> children;
  std::optional<size_t> chrome_index;
  std::optional<size_t> hud_index;
  for (auto& [id, view] : views) children.push_back(view.get());
  if (chrome) {
    chrome_index = children.size();
    children.push_back(chrome.get());
  }
  if (hud) {
    hud_index = children.size();
    children.push_back(hud.get());
  }
  if (!chrome_index) {
    kLog.debug("win_zorder: króm HWND nem érhető el — Z-rendezés kihagyva (" + std::to_string(children.size()) +
               " gyerek)");
  }
  for (const auto& step : plan_normal_stacking(children.size(), chrome_index, hud_index)) {
    if (step.action == StackStep::Action::Raise) {
      children[step.index]->raise();
    } else {
      children[step.index]->lower();
    }
  }
}

void Shell::enter_fullscreen() {
  // A second entry would read the already restored window and overwrite was_maximized with false.
  if (fullscreen) return;
  // Must be read before restore(), which ends the maximized state.
  was_maximized = window->is_maximized();
  window->restore();
  fullscreen = true;
  window->set_fullscreen(true);
  layout();
}

void Shell::leave_fullscreen() {
  if (!fullscreen) return;
  // The flag changes before layout(), which chooses its fullscreen or normal branch by it.
  fullscreen = false;
  window->set_fullscreen(false);
  layout();
  // The window is maximized again only after fullscreen has ended, and the flag is cleared so that
  // it serves one exit.
  if (was_maximized) {
    was_maximized = false;
    window->maximize();
  }
}

// ---------------------------------------------------------------- window events

void Shell::on_window_resized() {
  layout();
  // Maximizing and restoring change the size as well, so the chrome page learns of the new state
  // here.
  push_window_state();
}

void Shell::on_close_requested() {
  // The final session must be written before the exit call, as nothing after that call can be
  // relied on to run.
  end_session();
  lifecycle_->exit_process(0);
}

// ---------------------------------------------------------------- user events

void Shell::handle(UserEvent ev) {
  // The branch is chosen at compile time by the event's type. There is no final else, so an event
  // type without a branch is dropped silently.
  std::visit(
      [this](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::NewWindow>) {
          on_new_window(e);
        } else if constexpr (std::is_same_v<E, event::Ipc>) {
          // A background tab has no user input to answer: whatever it posts is not the
          // user's. Only its report of whether its page reads like an article counts.
          if (e.tab && tabs.active() != e.tab &&
              protocol::kind_of(e.message) != protocol::FromUiKind::ReaderAvailable) {
            kLog.debug("Háttérlap üzenete figyelmen kívül hagyva",
                       {{"tab", *e.tab}, {"type", protocol::from_ui_type_name(protocol::kind_of(e.message))}});
            return;
          }
          // Messages that carry no tab id pass the check above; those with one come from the
          // active tab or are a reader report.
          dispatch(e.message, e.tab);
          fix_z_order();
        } else if constexpr (std::is_same_v<E, event::UrlChanged>) {
          on_url_changed(e);
        } else if constexpr (std::is_same_v<E, event::TitleChanged>) {
          on_title_changed(e);
        } else if constexpr (std::is_same_v<E, event::LoadingChanged>) {
          on_loading_changed(e);
        } else if constexpr (std::is_same_v<E, event::Tick>) {
          tick();
        } else if constexpr (std::is_same_v<E, event::FullscreenChanged>) {
          on_fullscreen_changed(e);
        } else if constexpr (std::is_same_v<E, event::FullscreenSettled>) {
          on_fullscreen_settled();
        } else if constexpr (std::is_same_v<E, event::AudioChanged>) {
          on_audio_changed(e);
        } else if constexpr (std::is_same_v<E, event::Download>) {
          on_download(e);
        } else if constexpr (std::is_same_v<E, event::UpdateAvailable>) {
          on_update_available(e);
        } else if constexpr (std::is_same_v<E, event::UpdateProgress>) {
          on_update_progress(e);
        } else if constexpr (std::is_same_v<E, event::UpdateReady>) {
          on_update_ready(e);
        } else if constexpr (std::is_same_v<E, event::UpdateError>) {
          on_update_error(e);
        } else if constexpr (std::is_same_v<E, event::IconChanged>) {
          on_icon_changed(e);
        } else if constexpr (std::is_same_v<E, event::DialogRequested>) {
          on_dialog_requested(e);
        } else if constexpr (std::is_same_v<E, event::Unresponsive>) {
          on_unresponsive(e);
        } else if constexpr (std::is_same_v<E, event::FindResult>) {
          on_find_result(e);
        } else if constexpr (std::is_same_v<E, event::ShieldCount>) {
          on_shield_count(e);
        } else if constexpr (std::is_same_v<E, event::ShieldPushDue>) {
          on_shield_push_due();
        } else if constexpr (std::is_same_v<E, event::FilterListsChanged>) {
          push_filter_lists(std::nullopt);
        } else if constexpr (std::is_same_v<E, event::CertificateError>) {
          on_certificate_error(e);
        } else if constexpr (std::is_same_v<E, event::SignInRequested>) {
          on_sign_in_requested(e);
        } else if constexpr (std::is_same_v<E, event::ContextMenu>) {
          on_context_menu(e);
        } else if constexpr (std::is_same_v<E, event::PermissionRequested>) {
          on_permission_requested(e);
        } else if constexpr (std::is_same_v<E, event::PermissionCanceled>) {
          on_permission_canceled(e);
        } else if constexpr (std::is_same_v<E, event::NotificationClicked>) {
          on_notification_clicked(e);
        }
      },
      ev);
}

// The link opens in the tab that asked for it; no further tab is created. Anything but a web
// address is refused with a log line.
void Shell::on_new_window(const event::NewWindow& e) {
  const std::string url(trim_unicode(e.url));
  if (url.empty()) return;
  // The request comes from a web page, and the load below is the browser's own: an
  // internal page must never be reached this way, in any of its forms.
  if (is_internal_url(url)) {
    kLog.debug("new-window: belső cím weboldalról elutasítva", {{"url", url}});
  } else if (url::is_web_url(url)) {
    // The tab may have been closed since the event was posted.
    if (tabs.get(e.tab)) {
      tabs.set_url(e.tab, url);
      // Forgetting the recorded visit makes the next title add a new history row, even when the
      // link leads to the address the tab already had.
      tabs.set_visit(e.tab, std::nullopt);
      // A tab without a view cannot load anything, so its view is rebuilt with the new address
      // instead.
      auto it = views.find(e.tab);
      if (it != views.end()) {
        (void)it->second->load(address::to_load_url(url));
      } else if (auto st = rebuild_view(e.tab, url); !st) {
        kLog.error("?tab=? new-window link: WebView újraépítés sikertelen", {{"error", st.error()}});
      }
      push_tabs_update();
      push_nav_update();
      layout();
    }
  } else {
    kLog.debug("new-window link: csak HTTP(S) navigálunk", {{"url", url}});
  }
  fix_z_order();
}

void Shell::on_url_changed(const event::UrlChanged& e) {
  // A certificate warning page stands for the address that failed: the tab shows that.
  const auto stop = certificate_stops->committed(e.tab, e.url);
  // From here on `url` is what the tab shows, while e.url stays the address the engine reported;
  // the two differ only for a certificate warning page.
  const std::string& url = stop ? stop->url : e.url;
  sign_in_prompts.page_changed(e.tab, url);
  pending_traversals.erase(e.tab);
  // The comparison needs the tab's old address, so it must come before set_url() below. A move
  // within the page, such as "/doc" to "/doc#part", keeps its dialogs and permission prompts.
  if (auto before = tabs.get(e.tab); before && !same_document(before->url, url)) {
    page_dialogs_left(e.tab);
    permissions_page_left(e.tab);
    if (shown_dialog || shown_permission) layout();
  }
  // The matches belonged to the page that was left. The shell's own loads record their
  // target before the engine commits it, so the search remembers its own document.
  if (find_tab == e.tab && !same_document(find_url, url)) close_find(false);
  zoom_for_page(e.tab, e.url);
  tabs.set_url(e.tab, url);
  // An address that ended in a certificate warning does not count as a visit to its shortcut.
  if (!stop && url::is_web_url(url) && store) (void)store->touch_home_shortcut(url);
  if (tabs.active() == e.tab) push_nav_update();
  push_tabs_update();
  fix_z_order();
}

void Shell::on_title_changed(const event::TitleChanged& e) {
  tabs.set_title(e.tab, e.title);
  push_tabs_update();
  auto tab = tabs.get(e.tab);
  // The strip has its title by now; history takes only web pages, and a warning page's title must
  // not be recorded for the address that failed.
  if (!tab || !store || !url::is_web_url(tab->url) || certificate_stops->shown_in(e.tab)) return;
  // One row per document: its first title adds the visit, every later one (a page may
  // change its title as often as it likes) only renames that row.
  if (tab->visit && tab->visit->url == tab->url) {
    if (auto r = store->set_visit_title(tab->visit->row, e.title); !r) {
      kLog.trace("history record hiba", {{"error", r.error()}});
    }
    return;
  }
  auto row = store->add_visit(tab->url, e.title);
  if (!row) {
    kLog.trace("history record hiba", {{"error", row.error()}});
    // The tab keeps no matching visit after a failure, so the next title change tries to add the
    // row again.
    return;
  }
  // The address is kept with the row so that, after a move to another page, the comparison above
  // fails and that page's first title gets a row of its own.
  tabs.set_visit(e.tab, TabVisit{*row, tab->url});
}

void Shell::on_loading_changed(const event::LoadingChanged& e) {
  push_to_chrome(protocol::to_ui::Loading{e.loading});
  if (!e.loading) {
    // A finished load may have changed whether back and forward are possible.
    push_nav_update();
    layout();
    schedule_memory_release();
  }
}

// A page load leaves the engine's freed memory in the allocator, and glibc keeps the holes
// resident: with ten tabs that is tens of megabytes the system could use. A few seconds
// after loads settle, once per such burst, the free pages go back. The release runs on the
// timer's thread, out of the way of the event loop.
void Shell::schedule_memory_release() {
  constexpr auto kSettle = std::chrono::seconds(3);
  const auto now = clock_->now();
  // A load ending at 0 s schedules the release for 3 s; one ending at 1 s is covered by it, and
  // one ending at 5 s schedules another for 8 s.
  if (memory_release_at && now < *memory_release_at) return;  // the pending one comes after this load
  memory_release_at = now + kSettle;
  // The callback takes the platform pointer rather than `this`, so the timer's thread never
  // touches shell state.
  Platform* platform = platform_;
  timers_->run_after(kSettle, "velko-memory", [platform] { platform->release_free_memory(); });
}

void Shell::on_fullscreen_changed(const event::FullscreenChanged& e) {
  if (tabs.active() != e.tab) return;
  if (e.on) {
    enter_fullscreen();
    if (WebView* view = active_view()) (void)view->focus();
    // The timer only posts an event through its own copy of the proxy, so the second layout runs
    // on the event loop and not on the timer's thread.
    auto post_proxy = proxy;
    timers_->run_after(std::chrono::milliseconds(160), "velko-fullscreen-settle",
                       [post_proxy] { (void)post_proxy->post(event::FullscreenSettled{}); });
  } else {
    leave_fullscreen();
  }
}

void Shell::on_fullscreen_settled() {
  // Fullscreen may have ended before the delayed event arrived.
  if (!fullscreen) return;
  // Lays out again with the size the window has by now; the resize event then prompts the page to
  // measure itself anew.
  layout();
  if (WebView* view = active_view()) {
    (void)view->run_script("(function(){try{window.dispatchEvent(new Event('resize'));}catch(_){}})();");
  }
}

void Shell::on_audio_changed(const event::AudioChanged& e) {
  audio[e.tab] = e.playing;
  push_tabs_update();
}

void Shell::on_download(const event::Download& e) {
  finish_pdf(e);
  if (e.state == "completed" && !e.path.empty()) {
    completed_downloads.add(e.id, e.path);
  }
  // A negative byte count is raised to 0 before the cast, since -1 would otherwise turn into the
  // largest 64-bit number.
  push_to_chrome(protocol::to_ui::DownloadUpdate{e.id, e.filename, download_state(e.state),
                                                 static_cast<uint64_t>(std::max<int64_t>(0, e.received)), e.total});
}

void Shell::on_update_available(const event::UpdateAvailable& e) {
  // Whether this address is set is also an input of layout(), so it is stored before the call
  // below.
  pending_update_msi_url = e.msi_url;
  pending_update_latest = e.latest;
  pending_update_page = e.page_url;
  push_update_offer();
  layout();
}

void Shell::on_update_progress(const event::UpdateProgress& e) {
  push_to_hud(protocol::to_ui::UpdateProgress{e.received, e.total});
}

void Shell::on_update_ready(const event::UpdateReady& e) {
  push_to_hud(protocol::to_ui::UpdateInstalling{});
  // A missing updater becomes an ordinary error, so both kinds of failure take the same path
  // below.
  Status st = updater_ ? updater_->launch_installer(e.installer_path)
                       : Status(Error("Ezen a rendszeren nincs telepítő-indító"));
  if (!st) {
    kLog.error("Telepítő indítása sikertelen", {{"error", st.error()}});
    // Cleared on failure, as in on_update_error(); after a successful launch it stays set until
    // the process exits.
    update_busy = false;
    push_to_hud(protocol::to_ui::UpdateError{"Telepítő indítása sikertelen: " + st.error().display()});
    return;
  }
  kLog.info("Telepítő szkript elindítva — VELKO kilép.", {{"msi", e.installer_path}});
  // The session is closed now and the exit follows 700 ms later, so tab changes in between no
  // longer reach the file.
  end_session();
  port::Lifecycle* lifecycle = lifecycle_;
  timers_->run_after(std::chrono::milliseconds(700), "velko-update-exit", [lifecycle] { lifecycle->exit_process(0); });
}

void Shell::on_update_error(const event::UpdateError& e) {
  kLog.warn("Frissítés hiba", {{"message", e.message}});
  update_busy = false;
  push_to_hud(protocol::to_ui::UpdateError{e.message});
}

// ---------------------------------------------------------------- tick

void Shell::tick() {
  // However many views closed since the last tick, the memory is released once.
  if (views_closed_since_tick) {
    views_closed_since_tick = false;
    platform_->release_free_memory();
  }
  poll_power_status();
  const auto memory = platform_->resident_memory_bytes();
  // The shift turns bytes into whole mebibytes: 314572800 becomes 300. An unknown size is sent as
  // 0.
  push_to_chrome(protocol::to_ui::MemoryMb{memory ? (*memory >> 20) : 0});
  expire_permissions();

  if (!settings.disable_background_tab_sleep && settings.tab_sleep_after_secs != 0) {
    const auto snapshot = tabs.snapshot();
    const auto now = clock_->now();
    std::vector<TabId> candidates;
    for (const auto& tab : snapshot) {
      // A page with a question waiting, or one that records the person, stays awake.
      if (tab.state != TabState::Background || dialogs.waiting(tab.id) || permission_prompts.waiting(tab.id) ||
          tab_capture.count(tab.id))
        continue;
      uint64_t threshold = settings.tab_sleep_after_secs;
      const std::string url = ascii_lower(tab.url);
      for (std::string_view host : kMediaHosts) {
        if (url.find(host) != std::string::npos) {
          // Tabs on these hosts get three times the limit but at least 900 s: a setting of 100
          // gives 900, and 600 gives 1800. The division check keeps a huge setting from wrapping
          // around to a short limit.
          const uint64_t max = std::numeric_limits<uint64_t>::max();
          const uint64_t tripled = threshold > max / 3 ? max : threshold * 3;
          threshold = std::max<uint64_t>(tripled, 900);
          break;
        }
      }
      // If the clock reads earlier than the last activity, the difference would be negative and
      // the unsigned cast below would make it enormous, putting the tab to sleep at once.
      if (tab.last_active > now) continue;
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - tab.last_active).count();
      if (static_cast<uint64_t>(elapsed) >= threshold) candidates.push_back(tab.id);
    }
    for (TabId id : candidates) {
      if (tabs.active() == id) continue;
      auto it = views.find(id);
      // Without a view there is nothing to free, so the tab's state is left as it is.
      if (it == views.end()) continue;
      drop_view(id);
      // The tab stays in the list with its address and title; only its view is gone.
      tabs.set_state(id, TabState::Sleeping);
      kLog.info("tab elaltatva (soft sleep)", {{"id", id}});
      push_tabs_update();
    }
  }

  if (settings.shortcut_prune_days != 0) {
    const auto now = clock_->now();
    // The first tick merely notes the time, so pruning starts an hour into the run at the
    // earliest. The early returns here end the whole tick, so work added to it belongs above this
    // block.
    if (!last_shortcut_prune) {
      last_shortcut_prune = now;
      return;
    }
    if (now - *last_shortcut_prune < std::chrono::seconds(3600)) return;
    // Stored before the attempt, so a missing store or a failed prune waits for the next hour
    // instead of being repeated on each tick.
    last_shortcut_prune = now;
    if (!store) return;
    auto removed = store->prune_home_shortcuts(settings.shortcut_prune_days);
    if (!removed) {
      kLog.warn("home_shortcuts prune hiba", {{"error", removed.error()}});
      return;
    }
    if (*removed > 0) {
      kLog.info("home_shortcuts — régi elemek törölve", {{"removed", *removed}});
      prune_favicons();
      reload_if_new_tab();
      push_bookmarks_bar();
    }
  }
}

// Blocks the calling thread until a post fails. The wait comes first, so the first tick arrives
// one interval after the start, and the loop may take up to an interval to notice that posting has
// ended.
void run_tick_loop(EventProxy& proxy, std::chrono::milliseconds interval) {
  while (true) {
    std::this_thread::sleep_for(interval);
    if (!proxy.post(event::Tick{})) return;
  }
}

}  // namespace velko
