#include "base/log.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

void Shell::load_shield_exemptions(ShellParts& parts) {
  shield_exemptions =
      parts.shield_exemptions ? std::move(parts.shield_exemptions) : std::make_shared<ShieldExemptions>();
  shield_sites = std::move(parts.shield_sites);
  if (!shield_sites) return;
  if (auto sites = shield_sites->sites()) {
    shield_exemptions->replace(*sites);
  } else {
    kLog.warn("Védelmi kivételek beolvasása sikertelen", {{"error", sites.error()}});
  }
}

void Shell::on_shield_count(const event::ShieldCount& e) {
  // A tab closed or put to sleep since the request was made counts no more.
  if (!views.contains(e.tab)) return;
  apply_shield_count(shield_pages, e);
  if (tabs.active() != e.tab) return;
  const auto step = shield_throttle.changed(clock_->now());
  if (step.push_now) push_shield();
  if (step.start_timer) {
    timers_->run_after(*step.start_timer, "velko-shield-push",
                       [post_proxy = proxy] { (void)post_proxy->post(event::ShieldPushDue{}); });
  }
}

void Shell::on_shield_push_due() {
  if (shield_throttle.timer_fired(clock_->now())) push_shield();
}

void Shell::push_shield() {
  auto id = tabs.active();
  if (!id) return;
  auto tab = tabs.get(*id);
  auto page = shield_pages.find(*id);
  push_to_chrome(shield_update_for(tab ? tab->url : std::string(),
                                   page == shield_pages.end() ? PageShield{} : page->second, *shield_exemptions));
  shield_throttle.pushed(clock_->now());
}

void Shell::on_shield_set(const protocol::from_ui::ShieldSet& msg, std::optional<TabId> sender) {
  if (sender) {
    kLog.warn("shield.set csak a böngésző felületéről fogadható el", {{"tab", *sender}});
    return;
  }
  auto id = tabs.active();
  auto tab = id ? tabs.get(*id) : std::nullopt;
  const auto site = tab ? protection_site(tab->url) : std::nullopt;
  if (!site || *site != msg.site) {
    // The panel showed another page's site: the tab moved on since it was drawn.
    kLog.debug("shield.set: a webhely nem az aktív lapé", {{"site", msg.site}});
    push_shield();
    return;
  }
  set_site_protection(msg.site, msg.on);
}

void Shell::set_site_protection(const std::string& site, bool on) {
  // Only a name protection_site could have given: the settings page lists nothing else.
  if (site.empty() || protection_site("https://" + site + "/") != site) {
    kLog.debug("Érvénytelen webhely a védelmi kivételhez", {{"site", site}});
    return;
  }
  const bool changed = on ? shield_exemptions->remove(site) : shield_exemptions->add(site);
  if (shield_sites) {
    Status st;
    if (on) {
      if (auto removed = shield_sites->remove(site); !removed) st = std::move(removed).error();
    } else {
      st = shield_sites->add(site);
    }
    if (!st) kLog.warn("Védelmi kivétel mentése sikertelen", {{"site", site}, {"error", st.error()}});
  }
  kLog.info(on ? "Védelem bekapcsolva a webhelyen" : "Védelem kikapcsolva a webhelyen", {{"site", site}});
  if (!changed) {
    push_shield();
    return;
  }
  // The page as it is was loaded under the old choice: a reload applies the new one to it
  // and to every request it makes.
  auto id = tabs.active();
  auto tab = id ? tabs.get(*id) : std::nullopt;
  if (tab && protection_site(tab->url) == site) {
    if (WebView* view = active_view()) (void)view->reload();
  }
  push_shield();
}

}  // namespace velko
