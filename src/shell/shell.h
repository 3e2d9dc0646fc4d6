#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "blocker/blocker.h"
#include "platform/platform.h"
#include "protocol/from_ui.h"
#include "protocol/to_ui.h"
#include "settings/settings.h"
#include "shell/certificate_errors.h"
#include "shell/clock.h"
#include "shell/completed_downloads.h"
#include "shell/content_init_script.h"
#include "shell/context_menu.h"
#include "shell/filter_lists.h"
#include "shell/page_dialogs.h"
#include "shell/permission_prompts.h"
#include "shell/services.h"
#include "shell/session.h"
#include "shell/shared_state.h"
#include "shell/shield.h"
#include "shell/sign_in.h"
#include "shell/site_zoom.h"
#include "shell/tabs.h"
#include "shell/user_event.h"
#include "shell/view_factory.h"
#include "shell/web_view.h"
#include "shell/window.h"
#include "store/bookmark_import.h"
#include "store/favicon_store.h"
#include "store/history_store.h"
#include "store/shield_sites.h"
#include "store/site_permissions.h"

namespace velko {

// The compiled-in texts the shell hands to views.
struct ShellResources {
  std::string chrome_html;  // the chrome page, assembled for the start-up theme
  std::string hud_html;
  ContentScripts content_scripts;
  std::string_view reader_script;  // run whole on every "reader.toggle"
};

// Everything start-up has built before the shell is assembled.
struct ShellParts {
  std::shared_ptr<EventProxy> proxy;
  Settings settings;
  ProfileDirs dirs;
  Window* window = nullptr;
  ViewFactory* factory = nullptr;
  Platform* platform = nullptr;
  const Clock* clock = nullptr;
  port::Timers* timers = nullptr;
  port::Lifecycle* lifecycle = nullptr;
  std::shared_ptr<blocker::Blocker> blocker;
  std::shared_ptr<HistoryStore> store;     // null: the store failed to open
  std::shared_ptr<FaviconStore> favicons;  // null: no icons are kept
  std::shared_ptr<port::Updater> updater;  // null: no updater on this platform
  // "Block all cookies" as the content profile's request handling reads it; null: the shell
  // makes its own. Set from the settings at start-up either way.
  std::shared_ptr<CookieFlag> cookie_flag;
  // The sites where protection is off, as the content profile's request handling reads
  // them; null: the shell makes its own. Filled from `shield_sites` at start-up.
  std::shared_ptr<ShieldExemptions> shield_exemptions;
  std::shared_ptr<ShieldSiteStore> shield_sites;  // null: exemptions last for the run only
  std::shared_ptr<FilterLists> filter_lists;      // null: the embedded list alone, no settings for it
  // Read by the engine glue while the engine waits; null: the shell makes its own.
  std::shared_ptr<CertificateExceptions> certificate_exceptions;
  std::shared_ptr<SignInAnswers> sign_in_answers;
  ShellResources resources;
  // Addresses from the command line (each already resolved as a launch argument): the
  // first replaces the homepage in the first tab, the others open in new tabs.
  std::vector<std::string> open_at_start;
};

// The controller: all state of the running browser. Only the event-loop thread touches
// it, one event at a time; web-view callbacks and worker threads only post events.
class Shell {
 public:
  // The start-up sequence from the first tab on: opens the first tab with the homepage,
  // creates its content view, then the chrome view (both fatal on failure), then the HUD
  // (without it the browser runs on), and lays the views out once.
  static Result<std::unique_ptr<Shell>> create(ShellParts parts);

  // ---- the event loop ----
  void handle(UserEvent event);
  void on_window_resized();  // also for a scale-factor change
  void on_close_requested();

  // ---- page messages ----
  void dispatch(const protocol::FromUi& message, std::optional<TabId> sender = std::nullopt);
  void apply_setting(std::string_view key, const json::Value& value);

  // ---- tabs ----
  Result<TabId> open_new_tab_with(const std::string& url);
  // Addresses another program asked for (the command line of this start or of a later
  // one): each opens in a new tab, then the window comes to the front. An address that is
  // not one a launch argument resolves to is logged and skipped.
  void open_external(const std::vector<std::string>& urls);
  void activate_tab(TabId id);
  void close_tab(TabId id);
  void reopen_closed_tab();
  void cycle_tab(bool backwards);
  void freeze_background_tabs();
  Status rebuild_view(TabId id, const std::string& url);
  void reload_if_new_tab();
  void push_tabs_update();
  void push_nav_update();
  protocol::to_ui::TabsUpdate tabs_update_message() const;
  std::optional<protocol::to_ui::NavUpdate> nav_update_message();
  protocol::to_ui::BookmarksBar bookmarks_bar_message() const;
  // What "ui.ready" would bring the chrome page, as a JSON array of its messages.
  std::string chrome_start_state();
  // Shows or hides the address box's reader icon when the active tab's verdict changed.
  void push_reader_available();

  // ---- navigation ----
  void navigate(std::string_view text);
  void load_url_in_active(const std::string& url);

  // ---- page dialogs ----
  void on_dialog_requested(const event::DialogRequested& e);
  void on_unresponsive(const event::Unresponsive& e);
  void on_dialog_answer(const protocol::from_ui::DialogAnswer& msg);
  // The answer a held page dialog owes its page, through the tab's view.
  void answer_held_dialog(TabId tab, uint64_t id, bool accepted, const std::string& text);
  // The tab's page is left: its dialogs go, and the held ones are answered "cancel".
  void page_dialogs_left(TabId tab);
  // Puts the active tab's dialog (or none) on the HUD; true while one is shown.
  bool sync_dialog();

  // ---- find in page (find_ops.cpp) ----
  void on_find_open();
  void on_find_query(const std::string& text, bool backwards);
  void on_find_next(bool backwards);
  // Ends the search: clears the highlighting and hides the bar; `focus_page` gives the
  // keyboard back to the page (Escape), a navigation or tab switch leaves it where it is.
  void close_find(bool focus_page);
  void on_find_result(const event::FindResult& e);
  // Closes the bar when the tab it searched is no longer the active one; true while open.
  bool sync_find();

  // ---- zoom (zoom_ops.cpp) ----
  // One step in (true) or out (false), or back to 100% (nullopt), for the active tab and
  // every open page of its site; a web site keeps its zoom in the profile.
  void change_zoom(std::optional<bool> in);
  // Gives the tab's view the zoom its new page's site keeps.
  void zoom_for_page(TabId id, std::string_view url);
  void push_zoom_level();
  int zoom_of(TabId id) const;

  // ---- context menu and saving as PDF (context_menu_ops.cpp) ----
  void on_context_menu(const event::ContextMenu& e);
  void on_context_menu_choose(const protocol::from_ui::ContextMenuChoose& msg, std::optional<TabId> sender);
  void on_context_menu_close(const protocol::from_ui::ContextMenuClose& msg, std::optional<TabId> sender);
  // Takes the menu off the HUD; `refocus` gives the keyboard back to the view it was for.
  void close_context_menu(bool refocus);
  // Closes the menu when the tab it was for is no longer in front; true while it is open.
  bool sync_context_menu();
  // Saves the active tab's page as PDF into the downloads folder, announced as a download.
  void save_page_as_pdf();
  // A download report that ends a PDF save: a failed save leaves no empty file behind.
  void finish_pdf(const event::Download& e);
  // ---- site permissions (permission_ops.cpp) ----
  void on_permission_requested(const event::PermissionRequested& e);
  void on_permission_canceled(const event::PermissionCanceled& e);
  void on_notification_clicked(const event::NotificationClicked& e);
  // The chrome page's answer; only for the question it shows now.
  void on_permission_answer(const protocol::from_ui::PermissionAnswer& msg, std::optional<TabId> sender);
  // The settings page forgets a kept answer.
  void on_permission_remove(const protocol::from_ui::PermissionRemove& msg);
  // The tab's page is gone: its questions are refused and its capture mark goes.
  void permissions_page_left(TabId id);
  // Refuses the questions that waited on screen too long; from the tick.
  void expire_permissions();
  // Puts the active tab's question (or none) on the chrome page; true while one is shown.
  bool sync_permission();
  // What the tab strip shows for the tab: "camera", ... or "".
  std::string tab_capture_key(TabId id) const;

  // ---- window, views, pushes ----
  void layout();
  void fix_z_order();
  void enter_fullscreen();
  void leave_fullscreen();
  void poll_power_status();
  void push_window_state();
  void push_bookmarks_bar();
  void push_history_list();
  void tick();

  // ---- site icons ----
  // The icon address the tab strip shows for a tab at `url`; "" when it has none of its own.
  std::string tab_favicon_url(std::string_view url) const;
  // Drops the icons of hosts no kept row uses any more; after every removal of rows.
  void prune_favicons();

  void push_to_chrome(const protocol::ToUi& message);
  void push_to_hud(const protocol::ToUi& message);
  void push_to_active(const protocol::ToUi& message);

  // The live view of the active tab, or null.
  WebView* active_view();
  Rgba content_background() const;
  Result<std::unique_ptr<WebView>> create_content_view(TabId id, const std::string& url);

  // ---- state (every field of the controller record) ----
  std::shared_ptr<EventProxy> proxy;
  std::unique_ptr<WebView> chrome;
  Settings settings;
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  std::filesystem::path config_dir;
  std::unique_ptr<WebView> hud;  // null when it could not be created
  std::optional<std::string> pending_update_msi_url;
  std::optional<std::string> pending_update_latest;
  std::string pending_update_page;  // the release's page, empty when the feed gave none
  static constexpr size_t kMaxCompletedDownloads = 20;
  std::optional<MonotonicTime> last_shortcut_prune;
  Window* window = nullptr;
  std::map<TabId, std::unique_ptr<WebView>> views;
  std::shared_ptr<blocker::Blocker> blocker;
  std::shared_ptr<CookieFlag> cookie_flag;
  std::shared_ptr<SettingsSnapshotCell> settings_snapshot;
  std::map<TabId, bool> audio;
  CompletedDownloads completed_downloads{kMaxCompletedDownloads};
  // Tabs whose page, by the content script's verdict, reads like an article.
  std::map<TabId, bool> reader_available;
  bool reader_offer_shown = false;
  Tabs tabs;
  std::shared_ptr<HistoryStore> store;
  std::shared_ptr<FaviconStore> favicons;
  // How often each host's kept icon changed in this run; part of the icon's address.
  std::map<std::string, uint64_t, std::less<>> favicon_revisions;
  bool battery_saver_on = false;
  bool chrome_overlay_open = false;
  bool fullscreen = false;
  bool was_maximized = false;
  bool update_busy = false;
  // A content view was closed since the last tick: the next tick hands the memory its
  // teardown freed back to the system (by then the engine has finished freeing it).
  bool views_closed_since_tick = false;
  std::optional<MonotonicTime> memory_release_at;  // when the last scheduled release runs
  PageDialogs dialogs;
  std::optional<ShownDialog> shown_dialog;  // what the HUD shows now
  // The back or forward step last asked of a tab's page, until the tab's address changes:
  // asked again when the page's leave question it raised is answered "Elhagyás" (the view
  // repeats the navigations it can see; a traversal by the page's script it cannot).
  enum class Traversal { Back, Forward };
  std::map<TabId, Traversal> pending_traversals;
  // Ids of the shell's own questions: far above the engine host's count, which starts at 1,
  // yet exact as a number in the pages' scripts, which hand them back.
  uint64_t next_dialog_id = 1ull << 52;
  // The address box's shield (shield_ops.cpp): each tab's count on its current page, the
  // sites where protection is off and where they are kept, and the push throttle.
  std::map<TabId, PageShield> shield_pages;
  std::shared_ptr<ShieldExemptions> shield_exemptions;
  std::shared_ptr<ShieldSiteStore> shield_sites;
  PushThrottle shield_throttle{kShieldPushInterval};

  // ---- the shield ----
  void on_shield_count(const event::ShieldCount& e);
  void on_shield_push_due();
  // Sends the active tab's shield to the chrome page now.
  void push_shield();
  // Turns protection on or off for `site`, keeps the choice and reloads the active tab
  // when it shows that site.
  void set_site_protection(const std::string& site, bool on);
  // The panel's switch: the chrome page's only (a tab's page never turns its own
  // protection off), and only for the site the active tab shows now.
  void on_shield_set(const protocol::from_ui::ShieldSet& msg, std::optional<TabId> sender);

  // ---- the filter lists of the settings page (filter_list_ops.cpp) ----
  std::shared_ptr<FilterLists> filter_lists;
  // A change the settings page asked for: only the settings page may, and the page gets the
  // lists back with the refusal's reason, if any.
  void on_filter_lists_message(const protocol::FromUi& msg, std::optional<TabId> sender);
  // Sends the lists to the active tab when it shows the settings page.
  void push_filter_lists(std::optional<std::string> error);
  bool settings_page_sent(std::optional<TabId> sender) const;

  // ---- sessions ----
  // Hands the open tabs to the session writer; after every change of the tab strip.
  void save_session();
  // Writes the tabs as the session a clean exit leaves; right before the process ends.
  void end_session();
  // Opens the saved tabs after the ones open now, asleep but the saved active one, which
  // becomes the active tab.
  void restore_session(const SavedSession& session);
  std::unique_ptr<SessionWriter> session_writer;  // null: nothing is kept
  // The previous run's tabs, while the question whether to restore them waits.
  std::optional<SavedSession> session_offer;
  uint64_t session_offer_id = 0;

  // ---- certificate errors and sign-in prompts (security_ops.cpp) ----
  // Shows the warning page in the tab whose page's certificate the engine refused.
  void on_certificate_error(const event::CertificateError& e);
  // The warning page's "go on" button: only from the tab that shows stop `id`, and only
  // when the engine lets the error be passed; the choice lasts for this run.
  void on_certificate_proceed(uint64_t id, std::optional<TabId> sender);
  void on_sign_in_requested(const event::SignInRequested& e);
  // The sign-in dialog's answer, from the HUD only: kept for the repeated request, then
  // the page loads again.
  void on_sign_in_submit(const protocol::from_ui::SignInSubmit& msg, std::optional<TabId> sender);
  // Whether the tab shows a certificate warning or a page whose certificate was passed.
  bool certificate_failed(TabId id) const;
  std::shared_ptr<CertificateExceptions> certificate_exceptions;
  std::shared_ptr<CertificateStops> certificate_stops = std::make_shared<CertificateStops>();
  std::shared_ptr<SignInAnswers> sign_in_answers;
  SignInPrompts sign_in_prompts;

  // The find bar: open on the tab it searches, and the last text searched for (kept for
  // the next Ctrl+F and for F3).
  std::optional<TabId> find_tab;
  std::string find_url;  // the document searched
  std::string find_text;
  // The context menu on the HUD: which view it is for, what was clicked, and its entries.
  struct OpenContextMenu {
    uint64_t id = 0;
    MenuSource source = MenuSource::Content;
    std::optional<TabId> tab;
    ContextData data;
    std::vector<MenuEntry> entries;
  };
  std::optional<OpenContextMenu> context_menu;
  uint64_t next_context_menu_id = 1;
  // PDF saves share the downloads list with the engine's downloads, whose ids count from 0.
  uint64_t next_pdf_id = 1ull << 40;
  std::map<uint64_t, std::filesystem::path> pending_pdfs;
  SiteZoom site_zoom;
  std::map<TabId, int> tab_zoom;  // each live view's zoom in percent, when not 100
  int zoom_shown = 100;           // what the address box's badge shows
  // Site permissions: the kept answers, the waiting questions, the one on screen, and
  // what each tab's current page was given that records the person.
  SitePermissions site_permissions;
  PermissionPrompts permission_prompts;
  std::optional<ShownPermission> shown_permission;
  std::map<TabId, PermissionFeature> tab_capture;

 private:
  explicit Shell(ShellParts& parts);
  void load_shield_exemptions(ShellParts& parts);

  void drop_view(TabId id);
  // Adds the saved tabs to the model, every one asleep; the id of the saved active tab.
  TabId add_session_tabs(const SavedSession& session);
  void apply_zoom(TabId id, int percent);
  void answer_engine(TabId tab, const std::string& engine_origin, PermissionFeature feature, bool allow);
  Result<TabId> open_tab(const std::string& target);
  void open_external_tabs(const std::vector<std::string>& urls);
  std::filesystem::path settings_path() const { return config_dir / "settings.json"; }
  // Tells the view factory where the next download goes: the setting, or the system's
  // downloads folder when it is blank.
  void apply_downloads_directory();
  // Runs a switch script in every open content view (out of the page's reach when asked)
  // and gives every one init scripts with the current flags.
  void switch_in_live_views(const std::string& script, bool own_world);

  // Event handlers.
  void on_new_window(const event::NewWindow& e);
  void on_url_changed(const event::UrlChanged& e);
  void on_title_changed(const event::TitleChanged& e);
  void on_loading_changed(const event::LoadingChanged& e);
  void schedule_memory_release();
  void on_fullscreen_changed(const event::FullscreenChanged& e);
  void on_fullscreen_settled();
  void on_audio_changed(const event::AudioChanged& e);
  void on_download(const event::Download& e);
  void on_update_available(const event::UpdateAvailable& e);
  void on_update_progress(const event::UpdateProgress& e);
  void on_update_ready(const event::UpdateReady& e);
  void on_update_error(const event::UpdateError& e);
  void on_icon_changed(const event::IconChanged& e);

  // Dispatcher pieces.
  void on_ui_ready();
  void on_hud_ready();
  void on_nav_back();
  void traverse(TabId tab, WebView& view, Traversal step);
  static void run_traversal(WebView& view, Traversal step);
  void on_shortcut_palette();
  void on_download_reveal(uint64_t id);
  void on_update_install();
  void push_update_offer();
  bool update_offered_by_page() const;

  // Profile commands.
  void bookmark_toggle();
  void bookmark_bar_remove(const std::string& url);
  void bookmarks_clear_all();
  void import_bookmarks(const std::string& source);
  void shortcut_add(const protocol::from_ui::ShortcutAdd& msg);
  void shortcut_remove(int64_t id);
  void shortcut_pin_current();
  void shortcut_open_keyword(const std::string& keyword);
  void history_remove(int64_t id);
  void history_clear_all();
  std::optional<ProfilesFolder> profiles_folder(ImportSource source) const;

  ViewFactory* factory_ = nullptr;
  Platform* platform_ = nullptr;
  const Clock* clock_ = nullptr;
  port::Timers* timers_ = nullptr;
  port::Lifecycle* lifecycle_ = nullptr;
  std::shared_ptr<port::Updater> updater_;
  ShellResources resources_;
};

// The five video, streaming and meeting hosts whose background tabs sleep later.
inline constexpr std::string_view kMediaHosts[] = {"youtube.com", "music.youtube.com", "googlevideo.com", "twitch.tv",
                                                   "meet.google.com"};

// The 30-second tick: posts Tick until posting fails because the loop is gone.
void run_tick_loop(EventProxy& proxy, std::chrono::milliseconds interval);

}  // namespace velko
