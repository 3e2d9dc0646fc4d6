/*
 * Holds the open tabs, the active tab's id and the recently closed tabs, for use from several
 * threads. Each of the three has its own lock; where two are held together, the list's is taken
 * first, and new code must keep that order or risk a deadlock. Readers get copies, which do not
 * follow later changes. Setters given an unknown id do nothing.
 */
#include "shell/tabs.h"

#include <algorithm>
#include <mutex>

#include "base/log.h"

namespace velko {
namespace {
constexpr log::Logger kLog("velko_shell");
}

std::string_view tab_state_name(TabState state) {
  switch (state) {
    case TabState::Active: return "active";
    case TabState::Background: return "background";
    case TabState::Sleeping: return "sleeping";
  }
  return "background";
}

TabId Tabs::open(const std::string& url) {
  // The id is taken outside the lock: parallel opens still get different ids, but their order in
  // the list may differ from the order of the ids.
  const TabId id = next_id_.fetch_add(1);
  {
    std::unique_lock list_lock(list_mutex_);
    for (auto& tab : list_) {
      if (tab.state == TabState::Active) tab.state = TabState::Background;
    }
    // The address stands in as the title until set_title is called.
    list_.push_back(Tab{url, url, clock_.now(), id, TabState::Active, std::nullopt});
    // The list lock is still held, so no other change to the list can come between the new tab's
    // state and active_.
    std::unique_lock active_lock(active_mutex_);
    active_ = id;
  }
  kLog.debug("tab open", {{"id", id}});
  return id;
}

void Tabs::set_url(TabId id, const std::string& url) {
  std::unique_lock lock(list_mutex_);
  for (auto& tab : list_) {
    if (tab.id == id) {
      tab.url = url;
      // A new address counts as activity; a new title, visit or state leaves the time alone.
      tab.last_active = clock_.now();
      return;
    }
  }
}

void Tabs::set_title(TabId id, const std::string& title) {
  std::unique_lock lock(list_mutex_);
  for (auto& tab : list_) {
    if (tab.id == id) {
      tab.title = title;
      return;
    }
  }
}

void Tabs::set_visit(TabId id, std::optional<TabVisit> visit) {
  std::unique_lock lock(list_mutex_);
  for (auto& tab : list_) {
    if (tab.id == id) {
      tab.visit = std::move(visit);
      return;
    }
  }
}

void Tabs::set_state(TabId id, TabState state) {
  std::unique_lock lock(list_mutex_);
  for (auto& tab : list_) {
    if (tab.id == id) {
      tab.state = state;
      return;
    }
  }
}

std::optional<Tab> Tabs::get(TabId id) const {
  std::shared_lock lock(list_mutex_);
  for (const auto& tab : list_) {
    if (tab.id == id) return tab;
  }
  return std::nullopt;
}

std::vector<Tab> Tabs::snapshot() const {
  std::shared_lock lock(list_mutex_);
  return list_;
}

std::optional<TabId> Tabs::active() const {
  std::shared_lock lock(active_mutex_);
  return active_;
}

size_t Tabs::size() const {
  std::shared_lock lock(list_mutex_);
  return list_.size();
}

// The id must be in the list, which Shell::activate_tab checks beforehand: it becomes the active
// id without a test here.
void Tabs::activate(TabId id) {
  std::unique_lock list_lock(list_mutex_);
  const auto now = clock_.now();
  for (auto& tab : list_) {
    if (tab.id == id) {
      tab.state = TabState::Active;
      tab.last_active = now;
    } else if (tab.state == TabState::Active) {
      tab.state = TabState::Background;
    }
  }
  std::unique_lock active_lock(active_mutex_);
  active_ = id;
}

Tabs::CloseOutcome Tabs::close(TabId id) {
  CloseOutcome out;
  std::unique_lock list_lock(list_mutex_);
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Tab& t) { return t.id == id; });
  if (it != list_.end()) {
    out.found = true;
    // Copied before the erase, which invalidates the iterator.
    ClosedTab closed{it->url, it->title};
    list_.erase(it);
    if (!closed.url.empty() && closed.url != "about:blank") {
      std::unique_lock closed_lock(closed_mutex_);
      closed_.push_back(std::move(closed));
      // New entries go to the back, so the oldest are dropped from the front, and pop_closed
      // returns the newest first.
      if (closed_.size() > kMaxClosed) closed_.erase(closed_.begin(), closed_.end() - kMaxClosed);
    }
  }
  {
    std::unique_lock active_lock(active_mutex_);
    // Closing a background tab leaves the active one as it is.
    if (out.found && active_ == id) {
      out.was_active = true;
      if (list_.empty()) {
        active_.reset();
      } else {
        Tab& last = list_.back();
        // Just the entry is marked active here; waking a sleeping tab's view is left to the shell,
        // which learns of the change through was_active.
        last.state = TabState::Active;
        last.last_active = clock_.now();
        active_ = last.id;
      }
    }
  }
  out.now_empty = list_.empty();
  return out;
}

std::optional<ClosedTab> Tabs::pop_closed() {
  std::unique_lock lock(closed_mutex_);
  if (closed_.empty()) return std::nullopt;
  ClosedTab top = std::move(closed_.back());
  closed_.pop_back();
  return top;
}

std::vector<ClosedTab> Tabs::closed() const {
  std::shared_lock lock(closed_mutex_);
  return closed_;
}

}  // namespace velko
