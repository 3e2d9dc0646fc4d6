#pragma once

#include "shell/geometry.h"

namespace velko {

// Everything the placement of the views depends on.
struct LayoutInput {
  Size window;  // client area, physical pixels
  double scale = 1.0;
  bool bookmark_bar = true;
  bool chrome_overlay_open = false;
  bool fullscreen = false;
  bool active_tab_is_new_tab = false;
  bool update_offer_known = false;
  bool dialog_open = false;  // the HUD shows a page dialog over the active tab's content
  bool find_bar = false;     // the find bar sits under the navigation row (or the bookmark bar)
  // A site permission question sits under the navigation row.
  bool permission_prompt = false;
  bool menu_open = false;  // the HUD draws a context menu, anywhere in the window
};

struct ViewPlacement {
  Rect bounds;
  bool visible = false;
  bool operator==(const ViewPlacement&) const = default;
};

struct LayoutResult {
  int strip_height = 0;  // tab row + navigation row (+ bookmark bar)
  ViewPlacement chrome;
  ViewPlacement content;  // the active tab's view; every other tab's view is hidden
  ViewPlacement hud;
  bool operator==(const LayoutResult&) const = default;
};

// The find bar's row in the chrome strip, in logical pixels (the chrome page draws it so).
inline constexpr int kFindBarHeight = 36;
// The site permission question's row in the chrome strip, in logical pixels.
inline constexpr int kPermissionPromptHeight = 56;

// Rounds half away from zero; negative results count as 0.
int scaled_length(double scale, int logical);

// The strip is 84 logical pixels (tab row and navigation row), 112 with the 28-pixel
// bookmark bar, and 36 more while the find bar is open. The HUD is a 360×220 card 12 pixels from the bottom-right
// corner, shown only when the chrome has no overlay open and there is something for it to show: the new-tab page (its
// version badge) or a known update offer. In full screen only the active content view is visible, covering the whole
// client area. While the active tab has a dialog open, the HUD covers that tab's content area and draws the dialog
// there. While a context menu is open, the HUD covers the whole window (full screen shows none).
LayoutResult compute_layout(const LayoutInput& in);

}  // namespace velko
