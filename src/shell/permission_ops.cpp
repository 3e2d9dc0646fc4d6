#include "base/log.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

void Shell::answer_engine(TabId tab, const std::string& engine_origin, PermissionFeature feature, bool allow) {
  auto view = views.find(tab);
  if (view == views.end()) return;  // the page went with its view; nothing waits for the answer
  view->second->answer_permission(engine_origin, feature, allow);
  if (allow && permission_feature_captures(feature)) {
    tab_capture[tab] = feature;
    push_tabs_update();
  }
}

void Shell::on_permission_requested(const event::PermissionRequested& e) {
  if (!tabs.get(e.tab)) return;
  const std::string origin = permission_origin(e.origin);
  const std::string_view key = permission_feature_key(e.feature);
  if (origin.empty()) {
    // Not a web site (a file, an internal page): nobody to ask about, nothing to keep.
    kLog.debug("Engedélykérés nem webhelyről elutasítva", {{"origin", e.origin}, {"feature", key}});
    answer_engine(e.tab, e.origin, e.feature, false);
    return;
  }
  if (auto kept = site_permissions.answer(origin, e.feature)) {
    kLog.debug("Engedélykérés megjegyzett válasszal", {{"origin", origin}, {"feature", key}, {"allow", *kept}});
    answer_engine(e.tab, e.origin, e.feature, *kept);
    return;
  }
  bool refuse = false;
  auto id = permission_prompts.add(e.tab, origin, e.origin, e.feature, &refuse);
  if (!id) {
    if (refuse) answer_engine(e.tab, e.origin, e.feature, false);
    return;
  }
  kLog.info("Engedélykérés", {{"tab", e.tab}, {"origin", origin}, {"feature", key}});
  // Full screen shows nothing but the page; the question needs the address box.
  if (tabs.active() == e.tab && fullscreen) {
    leave_fullscreen();
    return;
  }
  layout();
}

void Shell::on_permission_canceled(const event::PermissionCanceled& e) {
  if (permission_prompts.withdraw(e.tab, e.origin, e.feature)) layout();
}

void Shell::on_permission_answer(const protocol::from_ui::PermissionAnswer& msg, std::optional<TabId> sender) {
  // Only the chrome page answers, and only the question it shows now: a page cannot
  // answer for itself, and an answer to a question already gone changes nothing.
  if (sender) {
    kLog.debug("permission.answer lapról elutasítva", {{"tab", *sender}});
    return;
  }
  if (!shown_permission || shown_permission->id != msg.id) {
    kLog.debug("permission.answer: nem a látható kérdésre", {{"id", msg.id}});
    return;
  }
  auto request = permission_prompts.take(msg.id);
  if (!request) return;
  const std::string_view key = permission_feature_key(request->feature);
  kLog.info(msg.allow ? "Engedély megadva" : "Engedély megtagadva",
            {{"origin", request->origin}, {"feature", key}, {"remember", msg.remember}});
  if (msg.remember) {
    if (auto st = site_permissions.set(request->origin, request->feature, msg.allow); !st) {
      kLog.warn("Engedély mentése sikertelen", {{"origin", request->origin}, {"error", st.error()}});
    }
  }
  answer_engine(request->tab, request->engine_origin, request->feature, msg.allow);
  layout();
}

void Shell::on_permission_remove(const protocol::from_ui::PermissionRemove& msg) {
  auto feature = permission_feature_from_key(msg.feature);
  if (!feature || permission_origin(msg.origin) != msg.origin) {
    kLog.debug("permission.remove: érvénytelen", {{"origin", msg.origin}, {"feature", msg.feature}});
    return;
  }
  auto removed = site_permissions.remove(msg.origin, *feature);
  if (!removed) {
    kLog.warn("Engedély törlése sikertelen", {{"origin", msg.origin}, {"error", removed.error()}});
  } else if (*removed) {
    kLog.info("Megjegyzett engedély törölve", {{"origin", msg.origin}, {"feature", msg.feature}});
  }
  // The engine keeps the answer for the run too: any content view makes it forget, since
  // the engine keeps answers per site, not per view. The site asks again next time.
  if (!views.empty()) views.begin()->second->answer_permission(msg.origin, *feature, std::nullopt);
}

void Shell::permissions_page_left(TabId id) {
  for (const PermissionRequest& r : permission_prompts.page_left(id)) {
    answer_engine(r.tab, r.engine_origin, r.feature, false);
  }
  if (tab_capture.erase(id)) push_tabs_update();
}

void Shell::expire_permissions() {
  auto expired = permission_prompts.expire(clock_->now());
  if (expired.empty()) return;
  for (const PermissionRequest& r : expired) {
    kLog.info("Engedélykérés lejárt, megtagadva",
              {{"origin", r.origin}, {"feature", permission_feature_key(r.feature)}});
    answer_engine(r.tab, r.engine_origin, r.feature, false);
  }
  layout();
}

bool Shell::sync_permission() {
  std::optional<ShownPermission> want =
      fullscreen ? std::nullopt : permission_prompts.show(tabs.active(), clock_->now());
  if (want != shown_permission) {
    protocol::to_ui::PermissionPrompt msg;
    if (want) {
      msg.id = want->id;
      msg.site = want->site;
      msg.feature = std::string(permission_feature_key(want->feature));
      msg.label = std::string(permission_feature_label(want->feature));
    }
    push_to_chrome(msg);
    shown_permission = want;
  }
  return shown_permission.has_value();
}

std::string Shell::tab_capture_key(TabId id) const {
  auto it = tab_capture.find(id);
  return it == tab_capture.end() ? std::string() : std::string(permission_feature_key(it->second));
}

}  // namespace velko
