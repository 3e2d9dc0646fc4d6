#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/clock.h"

namespace velko {

using TabId = uint64_t;

enum class TabState : uint8_t { Active = 0, Background = 1, Sleeping = 2 };

// "active", "background", "sleeping": what the tab strip receives.
std::string_view tab_state_name(TabState state);

// The history row of the document a tab shows: later titles of the same document go
// into that row instead of adding rows.
struct TabVisit {
  int64_t row = 0;
  std::string url;
  bool operator==(const TabVisit&) const = default;
};

struct Tab {
  std::string url;
  std::string title;
  MonotonicTime last_active;
  TabId id = 0;
  TabState state = TabState::Background;
  std::optional<TabVisit> visit;  // none until the document's first title is recorded
};

struct ClosedTab {
  std::string url;
  std::string title;
  bool operator==(const ClosedTab&) const = default;
};

// The tab model: the tab list in display order, the stack of recently closed tabs, the
// active tab and the id counter. Each part has its own lock, taken for the shortest time
// and never across a call out; when several are needed they are taken in the order list,
// closed stack, active id.
class Tabs {
 public:
  static constexpr size_t kMaxClosed = 16;

  // `clock` must outlive the model.
  explicit Tabs(const Clock& clock) : clock_(clock) {}

  // Appends an active tab (title = url) and makes every other tab background.
  TabId open(const std::string& url);
  void set_url(TabId id, const std::string& url);  // also refreshes last_active
  void set_title(TabId id, const std::string& title);
  // The history row of the tab's current document; nullopt when the next title starts a
  // new row (the browser itself loads something in the tab).
  void set_visit(TabId id, std::optional<TabVisit> visit);
  // Changes only the state; the shell uses it when a tab loses or regains its view.
  void set_state(TabId id, TabState state);
  std::optional<Tab> get(TabId id) const;
  std::vector<Tab> snapshot() const;
  std::optional<TabId> active() const;
  size_t size() const;
  // Makes `id` active (also when no tab has it: then no tab is active by state, but the
  // active id is set).
  void activate(TabId id);

  struct CloseOutcome {
    bool found = false;
    bool was_active = false;
    bool now_empty = false;
  };
  // Removes the tab, remembers it for reopening unless its url is empty or "about:blank",
  // and, when it was active, makes the last tab of the list active.
  CloseOutcome close(TabId id);
  // The newest closed tab, removed from the stack.
  std::optional<ClosedTab> pop_closed();
  std::vector<ClosedTab> closed() const;  // oldest first

 private:
  const Clock& clock_;
  mutable std::shared_mutex list_mutex_;
  std::vector<Tab> list_;
  mutable std::shared_mutex closed_mutex_;
  std::vector<ClosedTab> closed_;
  mutable std::shared_mutex active_mutex_;
  std::optional<TabId> active_;
  std::atomic<TabId> next_id_{0};
};

}  // namespace velko
