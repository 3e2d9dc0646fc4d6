#include "base/log.h"
#include "shell/shell.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

void Shell::answer_held_dialog(TabId tab, uint64_t id, bool accepted, const std::string& text) {
  auto it = views.find(tab);
  if (it != views.end() && it->second) it->second->answer_dialog(id, accepted, text);
}

void Shell::page_dialogs_left(TabId tab) {
  for (uint64_t id : dialogs.page_left(tab)) answer_held_dialog(tab, id, false, "");
}

void Shell::on_dialog_requested(const event::DialogRequested& e) {
  const DialogRequest& r = e.request;
  kLog.debug("Oldal párbeszédablak", {{"tab", r.tab}, {"kind", dialog_kind_name(r.kind)}, {"waits", r.waits}});
  // A dialog that cannot be shown (no such tab, nowhere to show it, a silenced page, a
  // full queue) gives a waiting page the cancelled answer at once.
  if (!tabs.get(r.tab) || !hud || !dialogs.request(r)) {
    if (r.waits) answer_held_dialog(r.tab, r.id, false, "");
    return;
  }
  // The navigation was stopped: the tab shows the page it is still on.
  if (r.kind == DialogKind::Leave && url::is_web_url(r.origin)) {
    if (auto tab = tabs.get(r.tab); tab && tab->url != r.origin) {
      tabs.set_url(r.tab, r.origin);
      push_tabs_update();
      push_nav_update();
    }
  }
  // Full screen shows nothing but the page.
  if (tabs.active() == r.tab && fullscreen) {
    leave_fullscreen();  // lays the views out, and with them the dialog
    return;
  }
  layout();
}

void Shell::on_unresponsive(const event::Unresponsive& e) {
  if (!tabs.get(e.tab)) return;
  if (e.unresponsive) {
    kLog.info("Az oldal nem válaszol", {{"tab", e.tab}});
    if (!hud) return;
    DialogRequest r;
    r.id = next_dialog_id++;
    r.tab = e.tab;
    r.kind = DialogKind::Unresponsive;
    if (auto tab = tabs.get(e.tab)) r.origin = tab->url;
    if (!dialogs.request(std::move(r))) return;
  } else {
    dialogs.withdraw_unresponsive(e.tab);
  }
  layout();
}

void Shell::on_dialog_answer(const protocol::from_ui::DialogAnswer& msg) {
  if (session_offer && msg.id == session_offer_id) {
    SavedSession offered = std::move(*session_offer);
    session_offer.reset();
    if (msg.accepted) {
      restore_session(offered);
    } else {
      layout();
      save_session();
    }
    return;
  }
  // A sign-in question's other button cancels it: the page keeps the server's refusal.
  if (auto prompt = sign_in_prompts.close(msg.id)) {
    kLog.info("Bejelentkezés elutasítva", {{"tab", prompt->ask.tab}, {"host", sign_in_host(prompt->ask)}});
    layout();
    return;
  }
  // A page dialog is answered only while it is the one on screen, over its own tab.
  if (!shown_dialog || shown_dialog->id != msg.id) return;
  auto closed = dialogs.close(msg.id, msg.accepted, msg.suppress);
  if (!closed) return;
  if (closed->kind == DialogKind::Leave) {
    answer_held_dialog(closed->tab, msg.id, msg.accepted, "");
    auto step = pending_traversals.extract(closed->tab);
    auto it = views.find(closed->tab);
    if (msg.accepted && !step.empty() && it != views.end() && it->second) run_traversal(*it->second, step.mapped());
    layout();
    return;
  }
  if (closed->waits) {
    const bool prompt = closed->kind == DialogKind::Prompt;
    answer_held_dialog(closed->tab, msg.id, msg.accepted, prompt && msg.accepted ? msg.text.value_or("") : "");
  }
  for (uint64_t id : closed->dropped) answer_held_dialog(closed->tab, id, false, "");
  // The "not responding" question's OK closes the tab; its other button waits on.
  if (closed->kind == DialogKind::Unresponsive && closed->accepted) {
    close_tab(closed->tab);
    return;
  }
  layout();
}

bool Shell::sync_dialog() {
  std::optional<ShownDialog> want = fullscreen ? std::nullopt : dialogs.shown(tabs.active());
  // A sign-in question holds its page up: it comes before the page's notices.
  if (auto prompt = tabs.active() && !fullscreen ? sign_in_prompts.waiting(*tabs.active()) : std::nullopt) {
    want = ShownDialog{prompt->id,
                       prompt->ask.proxy ? DialogKind::ProxySignIn : DialogKind::SignIn,
                       sign_in_host(prompt->ask),
                       prompt->ask.realm,
                       false,
                       false,
                       "",
                       prompt->refused};
  }
  // The start's own question comes before any page's.
  if (session_offer && !fullscreen) {
    want = ShownDialog{session_offer_id,
                       DialogKind::RestoreSession,
                       "",
                       std::string(kSessionRestoreQuestion),
                       false,
                       false,
                       "",
                       false};
  }
  if (want != shown_dialog) {
    if (want) {
      push_to_hud(protocol::to_ui::DialogShow{want->id, std::string(dialog_kind_name(want->kind)), want->site,
                                              want->message, want->offer_suppress, want->waits, want->value,
                                              want->retry});
    } else {
      push_to_hud(protocol::to_ui::DialogHide{});
    }
    shown_dialog = want;
    // Enter and Escape answer it, as in any dialog.
    if (want && hud) (void)hud->focus();
  }
  return shown_dialog.has_value();
}

}  // namespace velko
