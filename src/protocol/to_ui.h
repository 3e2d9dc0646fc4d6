#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "settings/settings.h"

// Messages that the shell pushes to the pages. Each is written as compact JSON with
// "type" first and "payload" second (members in fixed order), and delivered as the
// one-line script from `push_script`.
namespace velko::protocol {

// The view a message always goes to.
enum class ToUiTarget : uint8_t { Chrome, Hud, ActiveTab };

namespace to_ui {

enum class TabState : uint8_t { Active, Background, Sleeping };             // "active", ...
enum class DownloadState : uint8_t { InProgress, Completed, Interrupted };  // "in_progress", ...

struct TabInfo {
  uint64_t id = 0;
  std::string url;
  std::string title;
  TabState state = TabState::Background;
  bool audio_playing = false;
  std::string favicon;  // the internal address of the site's icon; "" when it has none
  // What of the person's the page took: "camera", "microphone", "camera-microphone",
  // "screen" or "screen-audio"; "" (not written) for nothing.
  std::string capture;
};
struct BookmarkItem {
  std::string url;
  std::string title;
};
struct HistoryItem {
  int64_t id = 0;
  std::string title;
  std::string url;
  int64_t visited_at = 0;
};

struct TabsUpdate {
  std::vector<TabInfo> tabs;
  std::optional<uint64_t> active;
};
struct NavUpdate {
  std::string url;
  bool can_back = false;
  bool can_forward = false;
  // The page's certificate was refused (its warning page, or a site passed anyway): the
  // address box never shows the lock for it.
  bool certificate_error = false;
};
struct Loading {
  bool loading = false;
};
struct BatterySaver {
  bool on = false;
};
struct ImportResult {
  bool ok = false;
  uint64_t count = 0;
  std::string source;
  std::optional<std::string> error;
};
struct BookmarksClearResult {
  bool ok = false;
  uint64_t removed = 0;
  std::optional<std::string> error;
};
struct ShortcutPalette {
  bool open = false;
};
struct BookmarksBar {
  bool visible = false;
  std::vector<BookmarkItem> items;
};
struct ReaderSideButton {
  bool enabled = false;
};
struct WindowState {
  bool maximized = false;
};
struct DownloadUpdate {
  uint64_t id = 0;
  std::string filename;
  DownloadState state = DownloadState::InProgress;
  uint64_t received = 0;
  int64_t total = 0;  // 0 or less when unknown
};
struct MemoryMb {
  uint64_t mb = 0;
};
struct VersionInfo {
  std::string current;
};
struct UpdateAvailable {
  std::string current;
  std::string latest;
};
struct UpdateProgress {
  uint64_t received = 0;
  std::optional<uint64_t> total;
};
struct UpdateInstalling {};
struct UpdateError {
  std::string message;
};
struct ThemeApply {
  Theme mode = Theme::System;
};
struct HistoryList {
  std::vector<HistoryItem> entries;
};
struct HistoryClearResult {
  bool ok = false;
  uint64_t removed = 0;
  std::optional<std::string> error;
};
// The new-tab page's add refused by the store (a success reloads the page instead).
struct ShortcutAddResult {
  bool ok = false;
  std::optional<std::string> error;
};
// Whether the active tab's page reads like an article: the address box offers reader
// mode then.
struct ReaderAvailable {
  bool available = false;
};
// A page dialog to draw over the active tab's content; its kind is "alert", "confirm",
// "prompt" or "unresponsive". `waits`: the page waits for the answer (a prompt's field
// starts with `value`); otherwise the page had it already and this is a notice.
struct DialogShow {
  uint64_t id = 0;
  std::string kind;
  std::string site;
  std::string message;
  bool offer_suppress = false;
  bool waits = false;
  std::string value;
  bool retry = false;  // sign-in: the last answer was refused
};
struct DialogHide {};
// Shows (with the text to search for, selected) or hides the find bar under the address box.
struct FindBar {
  bool open = false;
  std::string text;
};
// The find bar's count: the current match (1-based, 0 when none) of `total`.
struct FindResult {
  uint64_t active = 0;
  uint64_t total = 0;
};
// The active tab's zoom in percent; the address box shows a badge when it is not 100.
struct ZoomLevel {
  int percent = 100;
};
// A newer release for a browser the package manager installed: the HUD offers its page
// instead of installing it.
struct UpdateReleasePage {
  std::string current;
  std::string latest;
};
// The address box's shield: what the blocker stopped on the active tab's current page,
// and whether protection is on for its site. `site` is "" when the page has none (an
// internal page, a blank tab); `by_type` names request types ("script", "image", ...)
// in the order of their names.
struct ShieldUpdate {
  std::string site;
  bool on = true;
  uint64_t blocked = 0;
  std::vector<std::pair<std::string, uint64_t>> by_type;
};
// The site permission question under the address box, for the active tab's oldest
// waiting request; `id` 0 hides it. `feature` is the kept name ("camera", ...), `label`
// what the question names ("kamera").
struct PermissionPrompt {
  uint64_t id = 0;
  std::string site;
  std::string feature;
  std::string label;
};

// The settings page's filter lists: each subscription with its switch, rule count, last
// good fetch (Unix seconds, 0 for never) and the last attempt's error, and the person's
// own rules. `error` says why the page's last change was refused.
struct FilterListInfo {
  std::string url;
  bool enabled = true;
  uint64_t rules = 0;
  int64_t updated_at = 0;
  std::string error;
};
struct FilterListsUpdate {
  std::vector<FilterListInfo> lists;
  std::string user_rules;
  std::optional<std::string> error;
};
// The context menu the HUD draws at (`x`, `y`), logical pixels from the window's top left;
// the HUD keeps it inside the window. Each item's `id` goes back with the menu's `id`.
struct ContextMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool separator_before = false;
};
struct ContextMenuShow {
  uint64_t id = 0;
  int x = 0;
  int y = 0;
  std::vector<ContextMenuItem> items;
};
struct ContextMenuHide {};

}  // namespace to_ui

using ToUi =
    std::variant<to_ui::TabsUpdate, to_ui::NavUpdate, to_ui::Loading, to_ui::BatterySaver, to_ui::ImportResult,
                 to_ui::BookmarksClearResult, to_ui::ShortcutPalette, to_ui::BookmarksBar, to_ui::ReaderSideButton,
                 to_ui::WindowState, to_ui::DownloadUpdate, to_ui::MemoryMb, to_ui::VersionInfo, to_ui::UpdateAvailable,
                 to_ui::UpdateProgress, to_ui::UpdateInstalling, to_ui::UpdateError, to_ui::ThemeApply,
                 to_ui::HistoryList, to_ui::HistoryClearResult, to_ui::ShortcutAddResult, to_ui::ReaderAvailable,
                 to_ui::DialogShow, to_ui::DialogHide, to_ui::FindBar, to_ui::FindResult, to_ui::ZoomLevel,
                 to_ui::UpdateReleasePage, to_ui::ShieldUpdate, to_ui::FilterListsUpdate, to_ui::ContextMenuShow,
                 to_ui::ContextMenuHide, to_ui::PermissionPrompt>;
static_assert(std::variant_size_v<ToUi> == 33);

// "tabs.update", "nav.update", ...
std::string_view to_ui_type_name(const ToUi& msg);
ToUiTarget to_ui_target(const ToUi& msg);

// Compact JSON of the message, written into `out` (appended).
void write_to_ui(std::string& out, const ToUi& msg);
std::string to_json(const ToUi& msg);

// "window.velko && window.velko.recv(" + JSON + ");"
std::string push_script(const ToUi& msg);

// Fixed texts carried in result payloads.
inline constexpr std::string_view kStoreNotOpenError = "history store nincs megnyitva";
inline constexpr std::string_view kUnknownImportSourceError = "ismeretlen forrás";

}  // namespace velko::protocol
