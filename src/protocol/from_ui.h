#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"

// Messages that the pages post to the shell. Each is one JSON object: "type" names the
// message, "payload" carries its fields (absent or null for messages without fields).
namespace velko::protocol {

// One entry per message, in declaration order; the value is the index of the
// alternative in `FromUi`.
enum class FromUiKind : uint8_t {
  UiReady,
  HudReady,
  TabNew,
  TabNewWithUrl,
  TabClose,
  TabActivate,
  NavGo,
  NavHomepage,
  NavBack,
  NavForward,
  NavReload,
  BookmarkToggle,
  BookmarkBarRemove,
  ReaderToggle,
  MenuOpen,
  TabCloseActive,
  FocusOmnibox,
  TabCycle,
  TabReopen,
  SettingsWrite,
  DevtoolsToggle,
  ImportBookmarks,
  BookmarksClearAll,
  ShortcutAdd,
  ShortcutRemove,
  ShortcutPinCurrent,
  ShortcutOpenKeyword,
  ShortcutPalette,
  ChromeOverlay,
  WindowMinimize,
  WindowMaximizeToggle,
  WindowClose,
  WindowDrag,
  DownloadReveal,
  UpdateInstall,
  UpdateDismiss,
  HistoryRemove,
  HistoryClearAll,
  ReaderAvailable,
  ReaderPref,
  DialogAnswer,
  FindOpen,
  FindQuery,
  FindNext,
  FindClose,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  ShieldSet,
  ShieldSiteRemove,
  FiltersRefresh,
  FiltersAdd,
  FiltersEnable,
  FiltersUserRules,
  CertificateProceed,
  SignInSubmit,
  ContextMenuChoose,
  ContextMenuClose,
  PageSavePdf,
  PermissionAnswer,
  PermissionRemove,
};
inline constexpr size_t kFromUiKindCount = 61;

// The wire name ("tab.new") and the variant name ("TabNew", as error texts show it) of a kind.
std::string_view from_ui_type_name(FromUiKind kind);
std::string_view from_ui_variant_name(FromUiKind kind);
std::optional<FromUiKind> from_ui_kind_from_type_name(std::string_view type_name);

namespace from_ui {

#define VELKO_UNIT_MESSAGE(Name)                    \
  struct Name {                                     \
    static constexpr auto kKind = FromUiKind::Name; \
    bool operator==(const Name&) const = default;   \
  }

VELKO_UNIT_MESSAGE(UiReady);
VELKO_UNIT_MESSAGE(HudReady);
VELKO_UNIT_MESSAGE(TabNew);
struct TabNewWithUrl {
  static constexpr auto kKind = FromUiKind::TabNewWithUrl;
  std::string url;
  bool operator==(const TabNewWithUrl&) const = default;
};
struct TabClose {
  static constexpr auto kKind = FromUiKind::TabClose;
  uint64_t id = 0;
  bool operator==(const TabClose&) const = default;
};
struct TabActivate {
  static constexpr auto kKind = FromUiKind::TabActivate;
  uint64_t id = 0;
  bool operator==(const TabActivate&) const = default;
};
struct NavGo {
  static constexpr auto kKind = FromUiKind::NavGo;
  std::string input;
  bool operator==(const NavGo&) const = default;
};
VELKO_UNIT_MESSAGE(NavHomepage);
VELKO_UNIT_MESSAGE(NavBack);
VELKO_UNIT_MESSAGE(NavForward);
VELKO_UNIT_MESSAGE(NavReload);
VELKO_UNIT_MESSAGE(BookmarkToggle);
struct BookmarkBarRemove {
  static constexpr auto kKind = FromUiKind::BookmarkBarRemove;
  std::string url;
  bool operator==(const BookmarkBarRemove&) const = default;
};
VELKO_UNIT_MESSAGE(ReaderToggle);
VELKO_UNIT_MESSAGE(MenuOpen);
VELKO_UNIT_MESSAGE(TabCloseActive);
VELKO_UNIT_MESSAGE(FocusOmnibox);
struct TabCycle {
  static constexpr auto kKind = FromUiKind::TabCycle;
  bool backwards = false;
  bool operator==(const TabCycle&) const = default;
};
VELKO_UNIT_MESSAGE(TabReopen);
struct SettingsWrite {
  static constexpr auto kKind = FromUiKind::SettingsWrite;
  std::string key;
  json::Value value;  // any JSON value, as received
  bool operator==(const SettingsWrite& o) const;
};
VELKO_UNIT_MESSAGE(DevtoolsToggle);
struct ImportBookmarks {
  static constexpr auto kKind = FromUiKind::ImportBookmarks;
  std::string source;
  bool operator==(const ImportBookmarks&) const = default;
};
VELKO_UNIT_MESSAGE(BookmarksClearAll);
struct ShortcutAdd {
  static constexpr auto kKind = FromUiKind::ShortcutAdd;
  std::string url;
  std::optional<std::string> title;    // absent and null both mean none
  std::optional<std::string> keyword;  // likewise
  bool operator==(const ShortcutAdd&) const = default;
};
struct ShortcutRemove {
  static constexpr auto kKind = FromUiKind::ShortcutRemove;
  int64_t id = 0;
  bool operator==(const ShortcutRemove&) const = default;
};
VELKO_UNIT_MESSAGE(ShortcutPinCurrent);
struct ShortcutOpenKeyword {
  static constexpr auto kKind = FromUiKind::ShortcutOpenKeyword;
  std::string keyword;
  bool operator==(const ShortcutOpenKeyword&) const = default;
};
VELKO_UNIT_MESSAGE(ShortcutPalette);
struct ChromeOverlay {
  static constexpr auto kKind = FromUiKind::ChromeOverlay;
  bool expanded = false;
  bool operator==(const ChromeOverlay&) const = default;
};
VELKO_UNIT_MESSAGE(WindowMinimize);
VELKO_UNIT_MESSAGE(WindowMaximizeToggle);
VELKO_UNIT_MESSAGE(WindowClose);
VELKO_UNIT_MESSAGE(WindowDrag);
struct DownloadReveal {
  static constexpr auto kKind = FromUiKind::DownloadReveal;
  uint64_t id = 0;
  bool operator==(const DownloadReveal&) const = default;
};
VELKO_UNIT_MESSAGE(UpdateInstall);
VELKO_UNIT_MESSAGE(UpdateDismiss);
struct HistoryRemove {
  static constexpr auto kKind = FromUiKind::HistoryRemove;
  int64_t id = 0;
  bool operator==(const HistoryRemove&) const = default;
};
VELKO_UNIT_MESSAGE(HistoryClearAll);
// The content script's verdict, after a page has loaded, on whether it reads like an
// article (reader mode is offered only then).
struct ReaderAvailable {
  static constexpr auto kKind = FromUiKind::ReaderAvailable;
  bool available = false;
  bool operator==(const ReaderAvailable&) const = default;
};
// One reading-view preference chosen in the reader toolbar: a "reader_" settings key and
// its value, checked by the settings layer like any other write.
struct ReaderPref {
  static constexpr auto kKind = FromUiKind::ReaderPref;
  std::string key;
  json::Value value;
  bool operator==(const ReaderPref& o) const;
};
// How the person closed a page dialog the HUD shows: its OK button (true) or the other
// one (false), whether the page's further dialogs are to be silenced, and the text typed
// into a prompt.
struct DialogAnswer {
  static constexpr auto kKind = FromUiKind::DialogAnswer;
  uint64_t id = 0;
  bool accepted = false;
  bool suppress = false;
  std::optional<std::string> text;
  bool operator==(const DialogAnswer&) const = default;
};
// Find in page: Ctrl+F opens the find bar; the bar searches the active tab for its text
// (a new text, or the next match after the current one); F3 repeats the last search from
// wherever the focus is; the bar's close button or Escape ends the search.
VELKO_UNIT_MESSAGE(FindOpen);
struct FindQuery {
  static constexpr auto kKind = FromUiKind::FindQuery;
  std::string text;
  bool backwards = false;
  bool operator==(const FindQuery&) const = default;
};
struct FindNext {
  static constexpr auto kKind = FromUiKind::FindNext;
  bool backwards = false;
  bool operator==(const FindNext&) const = default;
};
VELKO_UNIT_MESSAGE(FindClose);
// Zoom of the active tab: one step larger or smaller (Ctrl+plus, Ctrl+minus, Ctrl+wheel),
// or back to 100% (Ctrl+0, the address box's badge).
VELKO_UNIT_MESSAGE(ZoomIn);
VELKO_UNIT_MESSAGE(ZoomOut);
VELKO_UNIT_MESSAGE(ZoomReset);

// The shield panel's switch: protection on or off for one site, as the panel named it
// (the registrable domain of the active tab's page). Only the chrome page may send it.
struct ShieldSet {
  static constexpr auto kKind = FromUiKind::ShieldSet;
  std::string site;
  bool on = false;
  bool operator==(const ShieldSet&) const = default;
};
// Protection back on for a site the settings page lists as exempt.
struct ShieldSiteRemove {
  static constexpr auto kKind = FromUiKind::ShieldSiteRemove;
  std::string site;
  bool operator==(const ShieldSiteRemove&) const = default;
};
// The chrome page's answer to the site permission prompt it shows (`id` as the shell
// gave it): allow or deny, and whether the site keeps the answer.
struct PermissionAnswer {
  static constexpr auto kKind = FromUiKind::PermissionAnswer;
  uint64_t id = 0;
  bool allow = false;
  bool remember = false;
  bool operator==(const PermissionAnswer&) const = default;
};
// The settings page forgets one kept answer: the site asks again next time.
struct PermissionRemove {
  static constexpr auto kKind = FromUiKind::PermissionRemove;
  std::string origin;
  std::string feature;
  bool operator==(const PermissionRemove&) const = default;
};

// The settings page's filter lists: fetch every enabled list now, add a list by its
// address, switch one on or off, and replace the person's own rules. Only the settings
// page may send them.
VELKO_UNIT_MESSAGE(FiltersRefresh);
struct FiltersAdd {
  static constexpr auto kKind = FromUiKind::FiltersAdd;
  std::string url;
  bool operator==(const FiltersAdd&) const = default;
};
struct FiltersEnable {
  static constexpr auto kKind = FromUiKind::FiltersEnable;
  std::string url;
  bool enabled = false;
  bool operator==(const FiltersEnable&) const = default;
};
struct FiltersUserRules {
  static constexpr auto kKind = FromUiKind::FiltersUserRules;
  std::string text;
  bool operator==(const FiltersUserRules&) const = default;
};
// The certificate warning page's "go on to the site" button, for the stop it shows.
// Only that page may send it, in the tab that shows the stop.
struct CertificateProceed {
  static constexpr auto kKind = FromUiKind::CertificateProceed;
  uint64_t id = 0;
  bool operator==(const CertificateProceed&) const = default;
};
// The sign-in dialog's answer (its cancel button sends "dialog.answer"). Only the HUD
// sends it; the password is never logged.
struct SignInSubmit {
  static constexpr auto kKind = FromUiKind::SignInSubmit;
  uint64_t id = 0;
  std::string user;
  std::string password;
  bool operator==(const SignInSubmit&) const = default;
};
// The HUD's context menu: the entry chosen in menu `menu`, or the menu closed without a
// choice (Escape, a click elsewhere). Only the HUD may send them.
struct ContextMenuChoose {
  static constexpr auto kKind = FromUiKind::ContextMenuChoose;
  uint64_t menu = 0;
  std::string item;
  bool operator==(const ContextMenuChoose&) const = default;
};
struct ContextMenuClose {
  static constexpr auto kKind = FromUiKind::ContextMenuClose;
  uint64_t menu = 0;
  bool operator==(const ContextMenuClose&) const = default;
};
// Ctrl+P: the active tab's page saved as PDF into the downloads folder.
VELKO_UNIT_MESSAGE(PageSavePdf);

#undef VELKO_UNIT_MESSAGE

}  // namespace from_ui

// The alternatives are in `FromUiKind` order, so `msg.index()` is the kind.
using FromUi =
    std::variant<from_ui::UiReady, from_ui::HudReady, from_ui::TabNew, from_ui::TabNewWithUrl, from_ui::TabClose,
                 from_ui::TabActivate, from_ui::NavGo, from_ui::NavHomepage, from_ui::NavBack, from_ui::NavForward,
                 from_ui::NavReload, from_ui::BookmarkToggle, from_ui::BookmarkBarRemove, from_ui::ReaderToggle,
                 from_ui::MenuOpen, from_ui::TabCloseActive, from_ui::FocusOmnibox, from_ui::TabCycle,
                 from_ui::TabReopen, from_ui::SettingsWrite, from_ui::DevtoolsToggle, from_ui::ImportBookmarks,
                 from_ui::BookmarksClearAll, from_ui::ShortcutAdd, from_ui::ShortcutRemove, from_ui::ShortcutPinCurrent,
                 from_ui::ShortcutOpenKeyword, from_ui::ShortcutPalette, from_ui::ChromeOverlay,
                 from_ui::WindowMinimize, from_ui::WindowMaximizeToggle, from_ui::WindowClose, from_ui::WindowDrag,
                 from_ui::DownloadReveal, from_ui::UpdateInstall, from_ui::UpdateDismiss, from_ui::HistoryRemove,
                 from_ui::HistoryClearAll, from_ui::ReaderAvailable, from_ui::ReaderPref, from_ui::DialogAnswer,
                 from_ui::FindOpen, from_ui::FindQuery, from_ui::FindNext, from_ui::FindClose, from_ui::ZoomIn,
                 from_ui::ZoomOut, from_ui::ZoomReset, from_ui::ShieldSet, from_ui::ShieldSiteRemove,
                 from_ui::FiltersRefresh, from_ui::FiltersAdd, from_ui::FiltersEnable, from_ui::FiltersUserRules,
                 from_ui::CertificateProceed, from_ui::SignInSubmit, from_ui::ContextMenuChoose,
                 from_ui::ContextMenuClose, from_ui::PageSavePdf, from_ui::PermissionAnswer, from_ui::PermissionRemove>;
static_assert(std::variant_size_v<FromUi> == kFromUiKindCount);

inline FromUiKind kind_of(const FromUi& msg) { return static_cast<FromUiKind>(msg.index()); }

// Parses one message text. Strict: whitespace only around the object, members of the
// envelope in any order, unit messages take an absent or null payload only, payload
// fields typed without coercion (integers without fraction or exponent, in range),
// repeated names are errors, nesting deeper than 127 levels is an error. The error's
// context is a description of the first error followed by "at line L column C".
Result<FromUi> parse_from_ui(std::string_view text);

// The message as its canonical JSON text ("type" then "payload", fields in declaration
// order, unit messages without a payload; absent optional fields written as null).
std::string to_json(const FromUi& msg);

}  // namespace velko::protocol
