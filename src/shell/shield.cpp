/*
 * Lifts the blocker's verdict on sites where protection is off, and turns request outcomes into
 * the counts and updates the address box shows. Addresses are reduced to one site key by
 * protection_site, which the exemption lookups here all go through, so a page and its subrequests
 * compare equal. A request is decided first, its outcome then yields a count report, and applying
 * the report changes the tab's PageShield, from which an update is built. The exemption set is
 * locked on every access because request handling reads it while the shell changes it.
 * PushThrottle limits how often changes lead to a push.
 */
#include "shell/shield.h"

#include <libpsl.h>

#include "blocker/filter_engine.h"
#include "blocker/request_decision.h"
#include "url/address.h"
#include "url/url.h"

namespace velko {
namespace {

// The system's suffix list when it is there and newer than libpsl's own copy, as the
// blocker reads it, so a site means the same to both.
const psl_ctx_t* suffix_list() {
  // Loaded once, on the first call, and kept for the whole run; psl_latest may give null, hence
  // the fallback.
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* c = psl_latest(nullptr);
    return c ? c : psl_builtin();
  }();
  return ctx;
}

}  // namespace

std::optional<std::string> protection_site(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  const std::string_view scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return std::nullopt;
  std::string host(parsed->hostname());
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return std::nullopt;
  // An IP address has no registrable domain, so it is its own site.
  if (parsed->host_kind() != url::HostKind::Domain) return host;
  // The internal pages' alias hosts are the browser's, never a site with a switch.
  if (url::is_alias_host(host)) return std::nullopt;
  const char* reg = psl_registrable_domain(suffix_list(), host.c_str());
  // Null when the host is itself a public suffix, such as "com"; the host then stands for itself.
  if (reg == nullptr) return host;
  // The result points into `host`, so it must be copied before returning.
  return std::string(reg);
}

std::optional<std::string> top_level_site(const ContentRequest& request) {
  // A document request is the page being opened, so its own address decides; other requests belong
  // to the page that made them.
  if (request.context == blocker::ResourceContext::Document) {
    if (!request.url) return std::nullopt;
    return protection_site(*request.url);
  }
  return protection_site(request.source_url);
}

bool ShieldExemptions::contains(std::string_view site) const {
  std::lock_guard lock(mutex_);
  return sites_.find(site) != sites_.end();
}

bool ShieldExemptions::add(const std::string& site) {
  std::lock_guard lock(mutex_);
  return sites_.insert(site).second;
}

bool ShieldExemptions::remove(std::string_view site) {
  std::lock_guard lock(mutex_);
  auto it = sites_.find(site);
  if (it == sites_.end()) return false;
  sites_.erase(it);
  return true;
}

void ShieldExemptions::replace(const std::vector<std::string>& sites) {
  std::lock_guard lock(mutex_);
  sites_ = std::set<std::string, std::less<>>(sites.begin(), sites.end());
}

std::vector<std::string> ShieldExemptions::sites() const {
  std::lock_guard lock(mutex_);
  return {sites_.begin(), sites_.end()};
}

ContentRequestOutcome decide_shielded_request(const ContentRequest& request, const CookieFlag& cookies,
                                              const blocker::Blocker& blocker, const ShieldExemptions& exemptions) {
  ContentRequestOutcome outcome = decide_content_request(request, cookies, blocker);
  // Only a request the blocker stopped needs the site: the rest go their way anyway.
  if (outcome.action == ContentRequestOutcome::Action::Block) {
    if (auto site = top_level_site(request); site && exemptions.contains(*site)) {
      outcome.action = ContentRequestOutcome::Action::Proceed;
    }
  }
  return outcome;
}

std::optional<event::ShieldCount> shield_count_for(TabId tab, const ContentRequest& request,
                                                   const ContentRequestOutcome& outcome) {
  event::ShieldCount report;
  report.tab = tab;
  // A blocked document sets both fields: the tab's count restarts and then stands at 1.
  report.new_page = request.context == blocker::ResourceContext::Document &&
                    outcome.action != ContentRequestOutcome::Action::ServeInternal;
  if (outcome.action == ContentRequestOutcome::Action::Block) {
    report.blocked = std::string(blocker::request_type_name(blocker::request_type_for(request.context)));
  }
  if (!report.new_page && !report.blocked) return std::nullopt;
  return report;
}

void apply_shield_count(std::map<TabId, PageShield>& pages, const event::ShieldCount& report) {
  PageShield& page = pages[report.tab];
  // The reset must come before the counting, or a blocked document's own block would be lost.
  if (report.new_page) page = PageShield{};
  if (report.blocked) {
    ++page.blocked;
    auto it = page.by_type.find(*report.blocked);
    if (it == page.by_type.end()) {
      page.by_type.emplace(*report.blocked, 1);
    } else {
      ++it->second;
    }
  }
}

protocol::to_ui::ShieldUpdate shield_update_for(std::string_view url, const PageShield& page,
                                                const ShieldExemptions& exemptions) {
  protocol::to_ui::ShieldUpdate u;
  if (auto site = protection_site(url)) {
    // Looked up before the next line moves the string away.
    u.on = !exemptions.contains(*site);
    u.site = std::move(*site);
  }
  u.blocked = page.blocked;
  for (const auto& [type, count] : page.by_type) u.by_type.emplace_back(type, count);
  return u;
}

// With a 100 ms interval, a change at 0 pushes at once, one at 30 asks for a 70 ms timer, one at
// 60 only marks itself pending, and the firing at 100 pushes both together.
PushThrottle::Step PushThrottle::changed(MonotonicTime now) {
  Step step;
  if (timer_running_) {
    pending_ = true;
    return step;
  }
  if (!last_push_ || now - *last_push_ >= interval_) {
    last_push_ = now;
    step.push_now = true;
    return step;
  }
  pending_ = true;
  timer_running_ = true;
  step.start_timer = std::chrono::duration_cast<std::chrono::milliseconds>(interval_ - (now - *last_push_));
  return step;
}

bool PushThrottle::timer_fired(MonotonicTime now) {
  timer_running_ = false;
  // A direct push since the timer started has already carried the change.
  if (!pending_) return false;
  pending_ = false;
  last_push_ = now;
  return true;
}

// Leaves a running timer marked as running, so later changes wait for it instead of starting a
// second one.
void PushThrottle::pushed(MonotonicTime now) {
  last_push_ = now;
  pending_ = false;
}

}  // namespace velko
