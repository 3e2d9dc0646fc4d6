/*
 * Routes page messages to the shell's handlers, and holds the handlers for page start-up, history
 * steps, showing a finished download and installing an update. dispatch() picks the branch from
 * the message type at compile time; sender is the tab whose page sent the message and is empty
 * otherwise, and handlers that depend on it receive it. Back and forward steps run as scripts
 * inside the page and are kept in pending_traversals, from which on_dialog_answer() takes them
 * after a leave question. The start-up handlers clear what the shell believed a page was showing
 * before they send its state anew.
 */
#include "base/log.h"
#include "base/text.h"
#include "shell/address.h"
#include "shell/browser_args.h"
#include "shell/internal_pages.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

constexpr std::string_view kBackScript = "(function(){try{window.history.back();}catch(_){}})();";
constexpr std::string_view kForwardScript = "(function(){try{window.history.forward();}catch(_){}})();";
// A chrome page without the field is left alone, as the script checks for it first.
constexpr std::string_view kFocusOmniboxScript =
    "var o=document.getElementById('omnibox'); if(o){o.focus();o.select();}";

// Whether a stored address shows the internal page `page` in any of its forms; a real
// site whose name only looks like an alias host never does.
bool shows_internal_page(std::string_view url, InternalRoute page) {
  return is_internal_url(url) && route_internal_url(trim_unicode(url)) == page;
}

}  // namespace

void Shell::dispatch(const protocol::FromUi& message, std::optional<TabId> sender) {
  namespace m = protocol::from_ui;
  std::visit(
      [this, sender](const auto& msg) {
        using M = std::decay_t<decltype(msg)>;
        // For a given M the other branches are discarded, which is what lets a branch use members
        // that only its own message type has.
        if constexpr (std::is_same_v<M, m::UiReady>) {
          on_ui_ready();
        } else if constexpr (std::is_same_v<M, m::HudReady>) {
          on_hud_ready();
        } else if constexpr (std::is_same_v<M, m::TabNew>) {
          (void)open_new_tab_with(std::string(kNewTabUrl));
        } else if constexpr (std::is_same_v<M, m::TabNewWithUrl>) {
          if (auto r = open_new_tab_with(msg.url); !r) {
            kLog.warn("tab.new_with_url sikertelen", {{"url", msg.url}, {"error", r.error()}});
          }
        } else if constexpr (std::is_same_v<M, m::TabClose>) {
          close_tab(msg.id);
        } else if constexpr (std::is_same_v<M, m::TabCloseActive>) {
          if (auto id = tabs.active()) close_tab(*id);
        } else if constexpr (std::is_same_v<M, m::TabActivate>) {
          activate_tab(msg.id);
        } else if constexpr (std::is_same_v<M, m::TabCycle>) {
          cycle_tab(msg.backwards);
        } else if constexpr (std::is_same_v<M, m::TabReopen>) {
          reopen_closed_tab();
        } else if constexpr (std::is_same_v<M, m::NavGo>) {
          navigate(msg.input);
        } else if constexpr (std::is_same_v<M, m::MenuOpen>) {
          navigate(kSettingsUrl);
        } else if constexpr (std::is_same_v<M, m::NavHomepage>) {
          load_url_in_active(address::homepage_or_default(settings.homepage));
        } else if constexpr (std::is_same_v<M, m::NavBack>) {
          on_nav_back();
        } else if constexpr (std::is_same_v<M, m::NavForward>) {
          // The dereference relies on active_view() giving a view only while a tab is active.
          // Unlike back, forward has no fallback for certificate warnings or internal pages.
          if (WebView* view = active_view()) traverse(*tabs.active(), *view, Traversal::Forward);
        } else if constexpr (std::is_same_v<M, m::NavReload>) {
          // On a certificate warning, reloading means trying the site again.
          auto stop = tabs.active() ? certificate_stops->shown_in(*tabs.active()) : std::nullopt;
          if (stop) {
            load_url_in_active(stop->url);
          } else if (WebView* view = active_view()) {
            (void)view->reload();
          }
        } else if constexpr (std::is_same_v<M, m::ReaderToggle>) {
          if (WebView* view = active_view()) {
            // The saved look of the reading view travels with the script.
            std::string script = "window.__VELKO_READER_PREFS__=" + reader_prefs_json(settings) + ";";
            // The preferences come first in the joined script, so the reader script finds the
            // global already set when it runs.
            script += resources_.reader_script;
            if (auto st = view->run_own_script(script); !st) {
              kLog.warn("reader_mode injection sikertelen", {{"error", st.error()}});
            }
          }
        } else if constexpr (std::is_same_v<M, m::DevtoolsToggle>) {
          // The setting is checked here as well as when the context menu is built, so F12 and a
          // menu opened before the setting changed obey the same rule.
          if (!settings.devtools_enabled) {
            kLog.debug("F12: DevTools beállítás ki — figyelmen kívül hagyva");
          } else if (WebView* view = active_view()) {
            (void)view->open_devtools();
          }
        } else if constexpr (std::is_same_v<M, m::FocusOmnibox>) {
          (void)chrome->run_script(std::string(kFocusOmniboxScript));
          (void)chrome->focus();
        } else if constexpr (std::is_same_v<M, m::ShortcutPalette>) {
          on_shortcut_palette();
        } else if constexpr (std::is_same_v<M, m::ChromeOverlay>) {
          // layout() takes no arguments, so the new state has to be stored before the call.
          chrome_overlay_open = msg.expanded;
          layout();
        } else if constexpr (std::is_same_v<M, m::WindowMinimize>) {
          window->minimize();
        } else if constexpr (std::is_same_v<M, m::WindowMaximizeToggle>) {
          if (window->is_maximized()) {
            window->restore();
          } else {
            window->maximize();
          }
          push_window_state();
        } else if constexpr (std::is_same_v<M, m::WindowClose>) {
          // The window disappears first, so the person does not watch the session being closed.
          // end_session() has to come before exit_process(), since nothing can be counted on to
          // run after that.
          window->hide();
          end_session();
          lifecycle_->exit_process(0);
        } else if constexpr (std::is_same_v<M, m::WindowDrag>) {
          window->start_drag();
        } else if constexpr (std::is_same_v<M, m::DownloadReveal>) {
          on_download_reveal(msg.id);
        } else if constexpr (std::is_same_v<M, m::UpdateInstall>) {
          on_update_install();
        } else if constexpr (std::is_same_v<M, m::UpdateDismiss>) {
          // Only a log line is written: the pending update fields are left as they are, so an
          // install message can still follow.
          kLog.info("Frissítés értesítés elrejtve (Később).");
        } else if constexpr (std::is_same_v<M, m::SettingsWrite>) {
          apply_setting(msg.key, msg.value);
        } else if constexpr (std::is_same_v<M, m::ReaderPref>) {
          // Any page can post this; only the reading-view members are open to it.
          if (is_reader_setting(msg.key)) apply_setting(msg.key, msg.value);
        } else if constexpr (std::is_same_v<M, m::ReaderAvailable>) {
          if (sender) {
            reader_available[*sender] = msg.available;
            push_reader_available();
          }
        } else if constexpr (std::is_same_v<M, m::BookmarkToggle>) {
          bookmark_toggle();
        } else if constexpr (std::is_same_v<M, m::BookmarkBarRemove>) {
          bookmark_bar_remove(msg.url);
        } else if constexpr (std::is_same_v<M, m::BookmarksClearAll>) {
          bookmarks_clear_all();
        } else if constexpr (std::is_same_v<M, m::ImportBookmarks>) {
          import_bookmarks(msg.source);
        } else if constexpr (std::is_same_v<M, m::ShortcutAdd>) {
          shortcut_add(msg);
        } else if constexpr (std::is_same_v<M, m::ShortcutRemove>) {
          shortcut_remove(msg.id);
        } else if constexpr (std::is_same_v<M, m::ShortcutPinCurrent>) {
          shortcut_pin_current();
        } else if constexpr (std::is_same_v<M, m::ShortcutOpenKeyword>) {
          shortcut_open_keyword(msg.keyword);
        } else if constexpr (std::is_same_v<M, m::HistoryRemove>) {
          history_remove(msg.id);
        } else if constexpr (std::is_same_v<M, m::HistoryClearAll>) {
          history_clear_all();
        } else if constexpr (std::is_same_v<M, m::DialogAnswer>) {
          if (!sender) on_dialog_answer(msg);  // the HUD's dialogs only; no page answers them
        } else if constexpr (std::is_same_v<M, m::FindOpen>) {
          on_find_open();
        } else if constexpr (std::is_same_v<M, m::FindQuery>) {
          on_find_query(msg.text, msg.backwards);
        } else if constexpr (std::is_same_v<M, m::FindNext>) {
          on_find_next(msg.backwards);
        } else if constexpr (std::is_same_v<M, m::FindClose>) {
          close_find(true);
        } else if constexpr (std::is_same_v<M, m::ZoomIn>) {
          // For change_zoom() true steps in, false steps out and an empty value resets.
          change_zoom(true);
        } else if constexpr (std::is_same_v<M, m::ZoomOut>) {
          change_zoom(false);
        } else if constexpr (std::is_same_v<M, m::ZoomReset>) {
          change_zoom(std::nullopt);
        } else if constexpr (std::is_same_v<M, m::ShieldSet>) {
          on_shield_set(msg, sender);
        } else if constexpr (std::is_same_v<M, m::ShieldSiteRemove>) {
          // Taking a site off the list means that protection is on for it again.
          set_site_protection(msg.site, true);
        } else if constexpr (std::is_same_v<M, m::FiltersRefresh> || std::is_same_v<M, m::FiltersAdd> ||
                             std::is_same_v<M, m::FiltersEnable> || std::is_same_v<M, m::FiltersUserRules>) {
          // msg has one of four types here, so it is wrapped into the variant again to reach their
          // one shared handler.
          on_filter_lists_message(protocol::FromUi(msg), sender);
        } else if constexpr (std::is_same_v<M, m::CertificateProceed>) {
          on_certificate_proceed(msg.id, sender);
        } else if constexpr (std::is_same_v<M, m::SignInSubmit>) {
          on_sign_in_submit(msg, sender);
        } else if constexpr (std::is_same_v<M, m::ContextMenuChoose>) {
          on_context_menu_choose(msg, sender);
        } else if constexpr (std::is_same_v<M, m::ContextMenuClose>) {
          on_context_menu_close(msg, sender);
        } else if constexpr (std::is_same_v<M, m::PageSavePdf>) {
          save_page_as_pdf();
        } else if constexpr (std::is_same_v<M, m::PermissionAnswer>) {
          on_permission_answer(msg, sender);
        } else if constexpr (std::is_same_v<M, m::PermissionRemove>) {
          on_permission_remove(msg);
        } else {
          // sizeof(M) is never 0, but the condition depends on M, so it fails only when this
          // branch is compiled for some type. A message added to the variant without a branch
          // above therefore stops the build.
          static_assert(sizeof(M) == 0, "every page message needs a handler");
        }
      },
      message);
}

void Shell::on_ui_ready() {
  reader_offer_shown = false;  // a (re)loaded chrome page starts without the icon
  zoom_shown = 100;            // and without the zoom badge
  shown_permission.reset();    // and without the permission question, until it is sent again
  (void)sync_permission();
  push_tabs_update();
  push_nav_update();
  push_bookmarks_bar();
  push_window_state();
  poll_power_status();
  push_to_chrome(protocol::to_ui::ReaderSideButton{settings.reader_side_button_enabled});
}

void Shell::on_hud_ready() {
  if (!hud) return;
  // A new HUD page has no dialog on it yet, whatever it showed before.
  shown_dialog.reset();
  // The dialog is laid out along with the views: with shown_dialog empty, sync_dialog() sees a
  // waiting question as new and sends it to the page again.
  layout();
  push_to_hud(protocol::to_ui::VersionInfo{std::string(kVersion)});
  push_update_offer();
}

// Tries in order: a real history step, the new-tab page from a certificate warning, the homepage
// from settings or history, and last a step through the page anyway. Settings reached from a site
// thus go back to that site, while settings opened as a tab's first page go to the homepage.
void Shell::on_nav_back() {
  const auto active = tabs.active();
  WebView* view = active_view();
  if (!active || !view) return;
  if (view->can_go_back()) {
    traverse(*active, *view, Traversal::Back);
    return;
  }
  auto tab = tabs.get(*active);
  const std::string url = tab ? tab->url : std::string();
  // A certificate warning with nowhere to go back to leaves for the new-tab page.
  if (certificate_stops->shown_in(*active)) {
    load_url_in_active(std::string(kNewTabUrl));
    return;
  }
  if (shows_internal_page(url, InternalRoute::Settings) || shows_internal_page(url, InternalRoute::History)) {
    load_url_in_active(address::homepage_or_default(settings.homepage));
    return;
  }
  traverse(*active, *view, Traversal::Back);
}

// History steps go through the page, as its own back button would, so its leave question
// (if any) is asked; the step is kept to be taken again once the person says "Elhagyás".
void Shell::traverse(TabId tab, WebView& view, Traversal step) {
  // One step is kept per tab, and a newer one replaces it. It is stored before the script runs,
  // because the script may raise the leave question, and on_dialog_answer() then looks for the
  // step in this map.
  pending_traversals[tab] = step;
  run_traversal(view, step);
}

// on_dialog_answer() calls this directly instead of traverse(): it has already taken the step out
// of the map, and the repeat must not be recorded as a new one.
void Shell::run_traversal(WebView& view, Traversal step) {
  (void)view.run_script(std::string(step == Traversal::Back ? kBackScript : kForwardScript));
}

void Shell::on_shortcut_palette() {
  // Full screen shows nothing but the page, so it has to end before the palette can appear. The
  // overlay state is then set and laid out before the chrome page gets the message and the focus.
  leave_fullscreen();
  chrome_overlay_open = true;
  layout();
  push_to_chrome(protocol::to_ui::ShortcutPalette{true});
  (void)chrome->focus();
}

void Shell::on_download_reveal(uint64_t id) {
  // An id without a completed download gives no path, and nothing happens.
  if (auto path = completed_downloads.path_of(id)) (void)platform_->reveal_file(*path);
}

void Shell::on_update_install() {
  // A missing updater_ does not take this branch; when an MSI URL is known, it ends in the error
  // Status built further down.
  if (updater_ && !updater_->installs_updates()) {
    // The package manager installs the update; the user gets the release's page.
    if (!update_offered_by_page()) return;
    if (auto r = open_tab(pending_update_page); !r) {
      kLog.warn("A kiadási oldal nem nyitható meg", {{"url", pending_update_page}, {"error", r.error()}});
    }
    return;
  }
  if (update_busy) {
    kLog.debug("Update letöltés már fut — duplikált kattintás ignorálva.");
    return;
  }
  if (!pending_update_msi_url || pending_update_msi_url->empty()) {
    kLog.warn("UpdateInstall érkezett, de nincs ismert MSI URL.");
    return;
  }
  // The Status says only whether the download began, not how it ended. When pending_update_latest
  // is unset, an empty version is passed.
  Status started =
      updater_ ? updater_->start_download(*pending_update_msi_url, pending_update_latest.value_or(""), cache_dir, proxy)
               : Status(Error("Ez a kiadás nem frissíthető"));
  if (!started) {
    // Nothing will report back: the button must stay usable and say why.
    kLog.warn("Frissítés letöltése nem indult el", {{"error", started.error()}});
    push_to_hud(protocol::to_ui::UpdateError{started.error().display()});
    return;
  }
  // Set only after a successful start, so a failed one leaves the button free for another try.
  update_busy = true;
}

}  // namespace velko
