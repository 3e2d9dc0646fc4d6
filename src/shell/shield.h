#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/to_ui.h"
#include "shell/clock.h"
#include "shell/content_request.h"
#include "shell/tabs.h"
#include "shell/user_event.h"

// The address box's shield: what the blocker stopped on each tab's current page, the
// sites where the person turned protection off, and how often the count reaches the
// chrome page.
namespace velko {

// The site protection is switched for: the registrable domain of an http(s) or ws(s)
// address ("example.co.uk" of "https://www.example.co.uk/x"), lower case; the host itself
// when it has none (an IP address, "localhost", a public suffix). nullopt for any other
// address, internal pages included: those have no switch.
std::optional<std::string> protection_site(std::string_view url);

// The site a request is judged by: its own for a main-frame document (the page it is
// about to become), else the site of the tab's top-level page.
std::optional<std::string> top_level_site(const ContentRequest& request);

// The sites where protection is off, shared between the shell (which changes it) and the
// request handling of every content view (which reads it, on any thread).
class ShieldExemptions {
 public:
  bool contains(std::string_view site) const;
  // True when the set changed.
  bool add(const std::string& site);
  bool remove(std::string_view site);
  void replace(const std::vector<std::string>& sites);
  std::vector<std::string> sites() const;  // in alphabetical order

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> sites_;
};

// The request decision with the shield: a request whose top-level page is on an exempt
// site is let through as if the list held "@@||site^$document" (the page and all its
// subrequests); the cookie switch still applies.
ContentRequestOutcome decide_shielded_request(const ContentRequest& request, const CookieFlag& cookies,
                                              const blocker::Blocker& blocker, const ShieldExemptions& exemptions);

// What a tab's request handling tells the shell about one decided request: a main-frame
// document starts a new page, a blocked request counts with its type. nullopt for the
// rest, which is nearly every request.
std::optional<event::ShieldCount> shield_count_for(TabId tab, const ContentRequest& request,
                                                   const ContentRequestOutcome& outcome);

// One page's count.
struct PageShield {
  uint64_t blocked = 0;
  std::map<std::string, uint64_t, std::less<>> by_type;
  bool operator==(const PageShield&) const = default;
};

// Applies one report to the counts of its tab: a new page starts from zero, a blocked
// request adds one to the total and to its type.
void apply_shield_count(std::map<TabId, PageShield>& pages, const event::ShieldCount& report);

// The chrome page's message for a page at `url` with its count.
protocol::to_ui::ShieldUpdate shield_update_for(std::string_view url, const PageShield& page,
                                                const ShieldExemptions& exemptions);

// Keeps the shield's pushes to at most one per interval: a page can block hundreds of
// requests while it loads, and each push re-renders part of the chrome page. The first
// change after a quiet interval goes out at once; later ones are gathered and go out
// when the interval is over, through a timer the caller starts when told.
class PushThrottle {
 public:
  explicit PushThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

  struct Step {
    bool push_now = false;
    std::optional<std::chrono::milliseconds> start_timer;  // start one; when it fires, call timer_fired
  };
  Step changed(MonotonicTime now);
  // The timer ran out: true when gathered changes are to be pushed now.
  bool timer_fired(MonotonicTime now);
  // Pushed for another reason (a tab switch): the interval starts again.
  void pushed(MonotonicTime now);

 private:
  std::chrono::milliseconds interval_;
  std::optional<MonotonicTime> last_push_;
  bool pending_ = false;
  bool timer_running_ = false;
};

inline constexpr std::chrono::milliseconds kShieldPushInterval{250};

}  // namespace velko
