#include "base/log.h"
#include "shell/address.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

void Shell::on_certificate_error(const event::CertificateError& e) {
  if (!tabs.get(e.tab)) return;
  auto it = views.find(e.tab);
  if (it == views.end()) return;
  const CertificateStop stop = certificate_stops->add(e.tab, e.url, e.error, e.overridable);
  kLog.warn("Tanúsítványhiba: figyelmeztető oldal", {{"tab", e.tab},
                                                     {"host", stop.host},
                                                     {"error", certificate_error_name(e.error)},
                                                     {"overridable", e.overridable}});
  // The warning page takes the waiting load's place in the tab's history; the tab keeps
  // showing the address that failed.
  tabs.set_url(e.tab, e.url);
  tabs.set_visit(e.tab, std::nullopt);
  (void)it->second->load(address::to_load_url(certificate_stop_url(stop.id)));
  if (tabs.active() == e.tab) push_nav_update();
  push_tabs_update();
}

void Shell::on_certificate_proceed(uint64_t id, std::optional<TabId> sender) {
  // Only the warning page itself, in its own tab, can pass it: the sender is that tab's
  // current document, and the stop must be the one it shows.
  auto stop = sender ? certificate_stops->may_proceed(*sender, id) : std::nullopt;
  if (!stop) {
    kLog.warn("Tanúsítványhiba: továbblépés elutasítva", {{"id", id}});
    return;
  }
  certificate_exceptions->allow(stop->host, stop->error);
  kLog.warn("Tanúsítványhiba: továbblépés erre a futásra",
            {{"tab", stop->tab}, {"host", stop->host}, {"error", certificate_error_name(stop->error)}});
  auto it = views.find(stop->tab);
  if (it == views.end()) return;
  (void)it->second->load(address::to_load_url(stop->url));
}

bool Shell::certificate_failed(TabId id) const {
  if (certificate_stops->shown_in(id)) return true;
  auto tab = tabs.get(id);
  return tab && certificate_exceptions->any_for(certificate_host(tab->url)) && tab->url.starts_with("https://");
}

void Shell::on_sign_in_requested(const event::SignInRequested& e) {
  if (!tabs.get(e.ask.tab)) return;
  kLog.info("Bejelentkezést kér",
            {{"tab", e.ask.tab}, {"host", sign_in_host(e.ask)}, {"realm", e.ask.realm}, {"proxy", e.ask.proxy}});
  if (!hud) return;  // nowhere to ask; the page shows the server's refusal
  if (!sign_in_prompts.ask(next_dialog_id++, e.ask, e.refused)) {
    layout();
    return;
  }
  if (tabs.active() == e.ask.tab && fullscreen) {
    leave_fullscreen();
    return;
  }
  layout();
}

void Shell::on_sign_in_submit(const protocol::from_ui::SignInSubmit& msg, std::optional<TabId> sender) {
  if (sender) return;  // the HUD's dialog only; no page answers for the person
  auto prompt = sign_in_prompts.close(msg.id);
  if (!prompt) return;
  kLog.info("Bejelentkezés: az oldal újratöltődik a megadott adatokkal",
            {{"tab", prompt->ask.tab}, {"host", sign_in_host(prompt->ask)}});
  sign_in_answers->give(prompt->ask, Credentials{msg.user, msg.password});
  layout();
  auto it = views.find(prompt->ask.tab);
  if (it != views.end()) (void)it->second->reload();
}

}  // namespace velko
