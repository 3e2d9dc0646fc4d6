/*
 * Places the chrome, content and HUD views inside the window, in physical pixels, from its input
 * alone. Logical lengths go through scaled_length and are then limited to the window, so a tiny
 * window gives no negative size.
 */
#include "shell/layout.h"

#include <algorithm>
#include <cmath>

namespace velko {

int scaled_length(double scale, int logical) {
  const double v = std::round(scale * logical);  // std::round rounds half away from zero
  // The negated test also catches NaN, which must not reach the cast.
  if (!(v > 0)) return 0;
  return static_cast<int>(v);
}

LayoutResult compute_layout(const LayoutInput& in) {
  const int w = std::max(0, in.window.width);
  const int h = std::max(0, in.window.height);
  LayoutResult out;
  // Rows are summed before scaling, so rounding happens once: 112 + 36 = 148 at scale 1.25 gives
  // 185.
  const int strip = (in.bookmark_bar ? 112 : 84) + (in.find_bar ? kFindBarHeight : 0) +
                    (in.permission_prompt ? kPermissionPromptHeight : 0);
  out.strip_height = std::min(h, scaled_length(in.scale, strip));

  if (in.fullscreen) {
    out.content = {{0, 0, w, h}, true};
    out.chrome.visible = false;
    out.hud.visible = false;
    return out;
  }

  const int t = out.strip_height;
  out.chrome = {{0, 0, w, in.chrome_overlay_open ? h : t}, true};
  out.content = {{0, t, w, std::max(0, h - t)}, true};

  const int hud_w = std::min(w, scaled_length(in.scale, 360));
  const int hud_h = std::min(h, scaled_length(in.scale, 220));
  const int margin = scaled_length(in.scale, 12);
  out.hud.bounds = {std::max(0, w - margin - hud_w), std::max(0, h - margin - hud_h), hud_w, hud_h};
  out.hud.visible = !in.chrome_overlay_open && (in.active_tab_is_new_tab || in.update_offer_known);
  // Order decides: an open menu overrides the dialog's placement.
  if (in.dialog_open) out.hud = out.content;
  if (in.menu_open) out.hud = {{0, 0, w, h}, true};
  return out;
}

}  // namespace velko
