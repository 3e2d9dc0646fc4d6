/*
 * Carries a right-click from the engine's report to its effect, and saves the active page as a
 * PDF. on_context_menu() builds the entries, keeps them in context_menu and sends the HUD a copy
 * to draw; the HUD answers with a menu id and an item id, which on_context_menu_choose() checks
 * against the kept menu before acting. The kept menu is cleared by a choice, a close message, a
 * new right-click or sync_context_menu(). A PDF save is remembered in pending_pdfs under its id
 * until finish_pdf() sees the download event that ends it.
 */
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "shell/layout.h"
#include "shell/pdf_file.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

void Shell::on_context_menu(const event::ContextMenu& e) {
  // A new right-click replaces the menu that is open, wherever it was.
  if (context_menu) close_context_menu(false);
  // The HUD draws the menu; in full screen and over a page dialog there is no room for it.
  if (!hud || fullscreen || shown_dialog) return;
  WebView* view = nullptr;
  int origin_x = 0;
  int origin_y = 0;
  if (e.source == MenuSource::Content) {
    // A report from a background tab is dropped: the menu belongs to the page on screen.
    if (!e.tab || tabs.active() != e.tab) return;
    view = active_view();
    const double scale = window->scale_factor() > 0 ? window->scale_factor() : 1.0;
    LayoutInput in;
    in.window = window->inner_size();
    in.scale = scale;
    in.bookmark_bar = settings.bookmark_bar_enabled;
    in.find_bar = find_tab.has_value();
    const Rect content = compute_layout(in).content.bounds;
    // The click is relative to the content view, while the HUD gets the position with the view's
    // origin added. At scale 1.5 a content top of 120 physical pixels is 80 logical ones, so a
    // click at y 30 puts the menu at 110.
    origin_x = static_cast<int>(content.x / scale);
    origin_y = static_cast<int>(content.y / scale);
  } else if (e.source == MenuSource::Chrome) {
    view = chrome.get();
  }
  if (!view) return;
  MenuOptions options;
  if (e.source == MenuSource::Content) {
    options.can_go_back = view->can_go_back();
    options.can_go_forward = view->can_go_forward();
    options.devtools = settings.devtools_enabled;
  }
  std::vector<MenuEntry> entries = context_menu_entries(e.source, e.data, options);
  if (entries.empty()) return;

  // A menu gets a fresh id, so a late answer meant for a replaced menu fails the id check.
  OpenContextMenu menu{next_context_menu_id++, e.source, e.tab, e.data, std::move(entries)};
  protocol::to_ui::ContextMenuShow show{menu.id, origin_x + e.data.x, origin_y + e.data.y, {}};
  for (const MenuEntry& entry : menu.entries) {
    show.items.push_back({entry.id, entry.label, entry.enabled, entry.separator_before});
  }
  kLog.debug("Helyi menü", {{"menu", menu.id}, {"items", menu.entries.size()}});
  context_menu = std::move(menu);
  push_to_hud(show);
  layout();
  // The arrow keys, Enter and Escape work the menu.
  (void)hud->focus();
}

// Unlike close_context_menu() this neither lays out nor moves the focus; the result tells the
// caller whether a menu is still open.
bool Shell::sync_context_menu() {
  if (!context_menu) return false;
  const bool gone = fullscreen || (context_menu->source == MenuSource::Content && context_menu->tab != tabs.active());
  if (!gone) return true;
  context_menu.reset();
  push_to_hud(protocol::to_ui::ContextMenuHide{});
  return false;
}

void Shell::close_context_menu(bool refocus) {
  if (!context_menu) return;
  // Read before the reset, which destroys the menu.
  const MenuSource source = context_menu->source;
  context_menu.reset();
  push_to_hud(protocol::to_ui::ContextMenuHide{});
  layout();
  if (!refocus) return;
  WebView* view = source == MenuSource::Chrome ? chrome.get() : active_view();
  if (view) (void)view->focus();
}

void Shell::on_context_menu_close(const protocol::from_ui::ContextMenuClose& msg, std::optional<TabId> sender) {
  if (sender || !context_menu || context_menu->id != msg.menu) return;
  close_context_menu(true);
}

void Shell::on_context_menu_choose(const protocol::from_ui::ContextMenuChoose& msg, std::optional<TabId> sender) {
  // Only the HUD draws the menu; a tab's page never chooses for it, and a choice from a
  // menu that has since closed or been replaced does nothing.
  if (sender || !context_menu || context_menu->id != msg.menu) return;
  const auto action = menu_action_from_id(msg.item);
  const MenuEntry* entry = nullptr;
  for (const MenuEntry& e : context_menu->entries) {
    // Matching against the kept entries means that a valid action id which this menu did not offer
    // finds nothing.
    if (action && e.action == *action) entry = &e;
  }
  if (!entry || !entry->enabled) {
    kLog.debug("Ismeretlen vagy tiltott menüpont", {{"menu", msg.menu}, {"item", msg.item}});
    return;
  }
  // The effect and the source are taken before closing: closing resets context_menu, and entry
  // points into it.
  const MenuEffect effect = context_menu_effect(entry->action, context_menu->data, settings.search_template);
  const MenuSource source = context_menu->source;
  close_context_menu(true);
  WebView* view = source == MenuSource::Chrome ? chrome.get() : active_view();
  if (!view) return;
  namespace m = protocol::from_ui;
  using K = MenuEffect::Kind;
  switch (effect.kind) {
    case K::None: kLog.debug("Menüpont: a cím nem nyitható meg", {{"item", msg.item}}); break;
    case K::OpenTab:
      if (auto r = open_new_tab_with(effect.text); !r) {
        kLog.warn("Új lap a menüből sikertelen", {{"url", effect.text}, {"error", r.error()}});
      }
      break;
    case K::CopyText: window->copy_to_clipboard(effect.text); break;
    case K::Download: view->download(effect.text); break;
    case K::Edit: view->edit(effect.edit); break;
    // Navigation goes through dispatch(), so it acts just as the same message from a page does,
    // leave question included.
    case K::Back: dispatch(m::NavBack{}); break;
    case K::Forward: dispatch(m::NavForward{}); break;
    case K::Reload: dispatch(m::NavReload{}); break;
    case K::SavePdf: save_page_as_pdf(); break;
    case K::Inspect: dispatch(m::DevtoolsToggle{}); break;
  }
}

void Shell::save_page_as_pdf() {
  const auto active = tabs.active();
  WebView* view = active_view();
  if (!active || !view) return;
  auto tab = tabs.get(*active);
  if (!tab) return;
  const std::string_view setting = trim_unicode(settings.downloads_directory);
  const std::filesystem::path folder =
      setting.empty() ? platform_->default_downloads_dir() : std::filesystem::path(std::string(setting));
  const uint64_t id = next_pdf_id++;
  const std::string base = pdf_base_name(tab->title, tab->url);
  auto path = reserve_pdf_file(folder, base);
  if (!path) {
    kLog.warn("PDF mentése sikertelen", {{"error", path.error()}});
    // No path was reserved, so the interrupted entry gets a name made from the base alone.
    push_to_chrome(protocol::to_ui::DownloadUpdate{id, pdf_file_name(base, 0),
                                                   protocol::to_ui::DownloadState::Interrupted, 0, -1});
    return;
  }
  kLog.info("Oldal mentése PDF-ként", {{"tab", *active}, {"path", path->string()}});
  // Recorded before save_pdf() starts, so finish_pdf() finds the id however early the ending event
  // comes.
  pending_pdfs[id] = *path;
  push_to_chrome(protocol::to_ui::DownloadUpdate{id, path->filename().string(),
                                                 protocol::to_ui::DownloadState::InProgress, 0, -1});
  view->save_pdf(*path, id);
}

void Shell::finish_pdf(const event::Download& e) {
  auto it = pending_pdfs.find(e.id);
  if (it == pending_pdfs.end() || e.state == "in_progress") return;
  if (e.state != "completed") {
    std::error_code ec;
    // After a failed save only an empty file is removed; one with content stays. When the size
    // cannot be read, file_size() sets ec and nothing is removed.
    if (std::filesystem::file_size(it->second, ec) == 0 && !ec) std::filesystem::remove(it->second, ec);
  }
  pending_pdfs.erase(it);
}

}  // namespace velko
