#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/web_view.h"

namespace velko {

// Which view the pointer was over when the menu was asked for.
enum class MenuSource : uint8_t { Content, Chrome, Hud };

// What the engine reported about the spot that was right-clicked. Every text comes from
// the page: it is data, never markup, and addresses are checked again before use.
struct ContextData {
  std::string link_url;   // the link under the pointer, "" for none
  std::string image_url;  // the image under the pointer, "" for none (or not an image)
  std::string selection;  // the selected text
  bool editable = false;  // an input field or other editable content
  // What the engine says the field allows (only read when `editable`).
  bool can_cut = false;
  bool can_copy = false;
  bool can_paste = false;
  bool can_select_all = false;
  // The pointer in the view, in logical pixels.
  int x = 0;
  int y = 0;
  bool operator==(const ContextData&) const = default;
};

// Everything an entry can do.
enum class MenuAction : uint8_t {
  OpenLinkInNewTab,
  CopyLinkAddress,
  OpenImageInNewTab,
  SaveImage,
  CopyImageAddress,
  CopySelection,
  SearchSelection,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Back,
  Forward,
  Reload,
  SavePdf,
  Inspect,
};

// The state of the view and the settings the entries depend on.
struct MenuOptions {
  bool can_go_back = false;
  bool can_go_forward = false;
  bool devtools = false;
};

struct MenuEntry {
  MenuAction action = MenuAction::Reload;
  std::string id;     // what the HUD sends back when it is chosen
  std::string label;  // Hungarian, as shown
  bool enabled = true;
  bool separator_before = false;  // starts a new group
  bool operator==(const MenuEntry&) const = default;
};

// The entries for a right-click, in the order shown: the link's, the image's, the
// selection's or the field's, then the page's (back, forward, reload, save as PDF, and
// inspect when developer tools are on). The chrome and HUD pages get only the field's
// entries, and nothing elsewhere: an empty list means no menu.
std::vector<MenuEntry> context_menu_entries(MenuSource source, const ContextData& data, const MenuOptions& options);

// The stable id of an action ("open-link", "copy"...), and back; nullopt for an unknown id.
std::string_view menu_action_id(MenuAction action);
std::optional<MenuAction> menu_action_from_id(std::string_view id);

// The search entry's label: the selection, its white space folded and cut to a readable
// length, in Hungarian quotes.
std::string search_entry_label(std::string_view selection);

// What performing a chosen entry means. The shell carries it out through its interfaces.
struct MenuEffect {
  enum class Kind : uint8_t {
    None,      // nothing to do (an address that is refused)
    OpenTab,   // open `text` in a new tab
    CopyText,  // put `text` on the clipboard
    Download,  // save `text` through the engine's downloads
    Edit,      // the engine's edit command `edit` in the view
    Back,
    Forward,
    Reload,
    SavePdf,
    Inspect,
  };
  Kind kind = Kind::None;
  std::string text;
  EditCommand edit = EditCommand::Copy;
  bool operator==(const MenuEffect&) const = default;
};

// The effect of `action` for the right-clicked spot. Addresses opened in a new tab follow
// the rule of every tab a page asks for: plain web addresses only, never an internal page
// in any of its forms. A search uses `search_template` ("{query}" marks the words).
MenuEffect context_menu_effect(MenuAction action, const ContextData& data, std::string_view search_template);

}  // namespace velko
