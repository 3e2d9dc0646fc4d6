/*
 * Builds the right-click menu and turns a chosen entry into an effect for the caller to carry out.
 * context_menu_entries lists what suits the data under the pointer, giving each entry a text id
 * from kActions. menu_action_from_id maps such an id back to its action, and context_menu_effect
 * works out the effect from the action and the data. That last step checks addresses afresh
 * instead of relying on the entry having been enabled. Nothing is kept between calls.
 */
#include "shell/context_menu.h"

#include <array>

#include "base/text.h"
#include "shell/internal_pages.h"
#include "url/address.h"
#include "url/url.h"

namespace velko {
namespace {

struct ActionText {
  MenuAction action;
  std::string_view id;
  std::string_view label;
};

// Serves lookups in both directions. Ids must be unique, because menu_action_from_id returns the
// first match, but labels may repeat, as "Másolás" does. Keep the array size equal to the number
// of rows.
constexpr std::array<ActionText, 16> kActions{{
    {MenuAction::OpenLinkInNewTab, "open-link", "Megnyitás új lapon"},
    {MenuAction::CopyLinkAddress, "copy-link", "Link címének másolása"},
    {MenuAction::OpenImageInNewTab, "open-image", "Kép megnyitása új lapon"},
    {MenuAction::SaveImage, "save-image", "Kép mentése"},
    {MenuAction::CopyImageAddress, "copy-image", "Kép címének másolása"},
    {MenuAction::CopySelection, "copy-selection", "Másolás"},
    {MenuAction::SearchSelection, "search", "Keresés"},
    {MenuAction::Cut, "cut", "Kivágás"},
    {MenuAction::Copy, "copy", "Másolás"},
    {MenuAction::Paste, "paste", "Beillesztés"},
    {MenuAction::SelectAll, "select-all", "Az összes kijelölése"},
    {MenuAction::Back, "back", "Vissza"},
    {MenuAction::Forward, "forward", "Előre"},
    {MenuAction::Reload, "reload", "Újratöltés"},
    {MenuAction::SavePdf, "save-pdf", "Mentés PDF-ként"},
    {MenuAction::Inspect, "inspect", "Vizsgálat"},
}};

const ActionText& text_of(MenuAction action) {
  for (const ActionText& t : kActions)
    if (t.action == action) return t;
  // Gives the reference something valid to bind to when no row matches. An action added without a
  // row would therefore appear with the id and label of the last one, Inspect.
  return kActions.back();
}

// How many characters of a selection the search entry shows.
constexpr size_t kSearchLabelChars = 24;

// A page may only ever have a plain web address opened for it in a new tab.
bool openable_from_page(std::string_view url) {
  if (!url::is_web_url(url)) return false;
  return !is_internal_url(url);
}

// Collects entries in the order they are added. group only notes that a new group is due and the
// next add carries the mark, so a group left empty leaves no trace and the first entry is never
// marked.
class Builder {
 public:
  void group() { new_group_ = !entries_.empty(); }
  void add(MenuAction action, bool enabled = true, std::string label = {}) {
    const ActionText& t = text_of(action);
    // An empty label means the table's text; the search entry passes its own.
    entries_.push_back(MenuEntry{action, std::string(t.id), label.empty() ? std::string(t.label) : std::move(label),
                                 enabled, new_group_});
    new_group_ = false;
  }
  // Moves the list out, so call it last.
  std::vector<MenuEntry> take() { return std::move(entries_); }

 private:
  std::vector<MenuEntry> entries_;
  bool new_group_ = false;
};

}  // namespace

std::string_view menu_action_id(MenuAction action) { return text_of(action).id; }

std::optional<MenuAction> menu_action_from_id(std::string_view id) {
  for (const ActionText& t : kActions)
    if (t.id == id) return t.action;
  return std::nullopt;
}

std::string search_entry_label(std::string_view selection) {
  // White space of any kind folds into single spaces; the cut falls on a character.
  std::string folded;
  // Counts decoded characters, not bytes, since letters such as "é" take two bytes in UTF-8.
  size_t chars = 0;
  bool space = false;
  bool cut = false;
  std::string_view s = trim_unicode(selection);
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = decode_utf8(s, i);
    const bool is_space = c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' ||
                          c == U'\u00a0' || c == U'\u2028' || c == U'\u2029';
    if (is_space) {
      // The space is only noted here and written once another character follows, so a run of white
      // space becomes one space.
      space = true;
      continue;
    }
    // A pending space counts too. With 23 characters held, a letter still fits, but a space and a
    // letter would make 25, so the text is cut there.
    if (chars + (space ? 1 : 0) >= kSearchLabelChars) {
      cut = true;
      break;
    }
    if (space) {
      folded += ' ';
      ++chars;
      space = false;
    }
    if (c < 0x20 || c == 0x7f) continue;  // control characters are not shown
    folded.append(s.substr(start, i - start));
    ++chars;
  }
  // A cut word goes whole when the words before it say enough.
  if (cut) {
    const size_t space_at = folded.rfind(' ');
    // Positions here are bytes. "weather forecast Budapest" is cut to "weather forecast Budapes",
    // 24 bytes with the last space at 16; 16 is more than 12, so "weather forecast" remains. With
    // the last space in the first half, the cut word stays, so the label does not become too
    // short.
    if (space_at != std::string::npos && space_at > folded.size() / 2) folded.resize(space_at);
  }
  return "Keresés: \u201e" + folded + (cut ? "\u2026" : "") + "\u201d";
}

std::vector<MenuEntry> context_menu_entries(MenuSource source, const ContextData& data, const MenuOptions& options) {
  Builder b;
  if (source != MenuSource::Content) {
    // The browser's own pages: only their fields need a menu (the address box).
    if (data.editable) {
      b.add(MenuAction::Cut, data.can_cut);
      b.add(MenuAction::Copy, data.can_copy);
      b.add(MenuAction::Paste, data.can_paste);
      b.add(MenuAction::SelectAll, data.can_select_all);
    }
    return b.take();
  }
  if (!data.link_url.empty()) {
    b.group();
    // A link that may not be opened, such as a mailto: address, keeps this entry in a disabled
    // state, and its address can still be copied.
    b.add(MenuAction::OpenLinkInNewTab, openable_from_page(data.link_url));
    b.add(MenuAction::CopyLinkAddress);
  }
  if (!data.image_url.empty()) {
    b.group();
    b.add(MenuAction::OpenImageInNewTab, openable_from_page(data.image_url));
    b.add(MenuAction::SaveImage);
    b.add(MenuAction::CopyImageAddress);
  }
  // An editable field takes this branch even when text in it is selected, so it gets the editing
  // entries and no search entry.
  if (data.editable) {
    b.group();
    b.add(MenuAction::Cut, data.can_cut);
    b.add(MenuAction::Copy, data.can_copy);
    b.add(MenuAction::Paste, data.can_paste);
    b.add(MenuAction::SelectAll, data.can_select_all);
  } else if (!trim_unicode(data.selection).empty()) {
    b.group();
    b.add(MenuAction::CopySelection);
    b.add(MenuAction::SearchSelection, true, search_entry_label(data.selection));
  }
  // These entries close every content menu, whatever lies under the pointer, so it is never empty.
  b.group();
  b.add(MenuAction::Back, options.can_go_back);
  b.add(MenuAction::Forward, options.can_go_forward);
  b.add(MenuAction::Reload);
  b.add(MenuAction::SavePdf);
  if (options.devtools) {
    b.group();
    b.add(MenuAction::Inspect);
  }
  return b.take();
}

MenuEffect context_menu_effect(MenuAction action, const ContextData& data, std::string_view search_template) {
  using K = MenuEffect::Kind;
  // Repeats the test that enabled the entry, so choosing a disabled one yields the default effect
  // and not OpenTab.
  auto open = [](const std::string& url) {
    return openable_from_page(url) ? MenuEffect{K::OpenTab, url} : MenuEffect{};
  };
  switch (action) {
    case MenuAction::OpenLinkInNewTab: return open(data.link_url);
    case MenuAction::CopyLinkAddress:
      return data.link_url.empty() ? MenuEffect{} : MenuEffect{K::CopyText, data.link_url};
    case MenuAction::OpenImageInNewTab: return open(data.image_url);
    case MenuAction::SaveImage: {
      // Saved the way any download is; data: images included, internal pages never.
      const std::string& u = data.image_url;
      // Wider than the test for opening, which takes web addresses only. The prefixes are matched
      // exactly, so blob: and file: addresses give the default effect.
      const bool ok = u.starts_with("http://") || u.starts_with("https://") || u.starts_with("data:image/");
      return ok && !is_internal_url(u) ? MenuEffect{K::Download, u} : MenuEffect{};
    }
    case MenuAction::CopyImageAddress:
      return data.image_url.empty() ? MenuEffect{} : MenuEffect{K::CopyText, data.image_url};
    case MenuAction::CopySelection:
      // Copied just as selected, outer white space included, whereas the search below trims it.
      return data.selection.empty() ? MenuEffect{} : MenuEffect{K::CopyText, data.selection};
    case MenuAction::SearchSelection: {
      const std::string_view words = trim_unicode(data.selection);
      if (words.empty()) return {};
      // The address is built from the search template, so it passes the same test: a template that
      // yields no web address opens nothing.
      return open(url::search_url(words, search_template));
    }
    case MenuAction::Cut: return {K::Edit, "", EditCommand::Cut};
    case MenuAction::Copy: return {K::Edit, "", EditCommand::Copy};
    case MenuAction::Paste: return {K::Edit, "", EditCommand::Paste};
    case MenuAction::SelectAll: return {K::Edit, "", EditCommand::SelectAll};
    case MenuAction::Back: return {K::Back, ""};
    case MenuAction::Forward: return {K::Forward, ""};
    case MenuAction::Reload: return {K::Reload, ""};
    case MenuAction::SavePdf: return {K::SavePdf, ""};
    case MenuAction::Inspect: return {K::Inspect, ""};
  }
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace velko
