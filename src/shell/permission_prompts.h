#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/clock.h"
#include "shell/tabs.h"
#include "store/site_permissions.h"

namespace velko {

// What the question names, in Hungarian: "kamera", "értesítések", ...
std::string_view permission_feature_label(PermissionFeature feature);
// Whether a page that was given the feature records the person (camera, microphone,
// screen): its tab shows it in the tab strip.
bool permission_feature_captures(PermissionFeature feature);

// One request of a tab's page, as the engine asked it.
struct PermissionRequest {
  uint64_t id = 0;  // unique for the run
  TabId tab = 0;
  std::string origin;         // permission_origin of the requesting document
  std::string engine_origin;  // the origin as the engine gave it, handed back with the answer
  PermissionFeature feature = PermissionFeature::Notifications;
};

// The question the chrome page shows for the active tab.
struct ShownPermission {
  uint64_t id = 0;
  std::string site;  // the host the question names
  PermissionFeature feature = PermissionFeature::Notifications;
  bool operator==(const ShownPermission&) const = default;
};

// The site permission questions of every tab, in arrival order per tab. Only the active
// tab's oldest is on screen; a background tab's request waits until its tab is shown
// (its page keeps waiting too, as it would for any slow answer). A request that has been
// on screen for kTimeout without an answer is refused, and so is every request of a page
// that is left or closed. Pure bookkeeping: the shell answers the engine.
class PermissionPrompts {
 public:
  static constexpr std::chrono::minutes kTimeout{5};
  // A tab keeps at most this many waiting requests; more are refused at once.
  static constexpr size_t kMaxWaiting = 8;

  // Queues a request and gives it its id. Null when it joins a request already waiting
  // for the same tab, site and feature (one answer serves both) or the queue is full;
  // `refuse` then says whether the engine must be told no now (the full queue).
  std::optional<uint64_t> add(TabId tab, std::string origin, std::string engine_origin, PermissionFeature feature,
                              bool* refuse = nullptr);
  // The chrome page answered request `id`: it leaves the queue. Null for an id that is
  // not waiting (answered already, timed out, never given).
  std::optional<PermissionRequest> take(uint64_t id);
  // The engine withdrew the tab's request for this site and feature.
  std::optional<PermissionRequest> withdraw(TabId tab, std::string_view engine_origin, PermissionFeature feature);
  // The tab's page is gone (navigated elsewhere, closed): its requests, to refuse.
  std::vector<PermissionRequest> page_left(TabId tab);

  // What should be on screen for the active tab, if anything. `now` starts the clock of
  // a request the first time it is shown.
  std::optional<ShownPermission> show(std::optional<TabId> active, MonotonicTime now);
  // The requests that have been on screen for kTimeout by `now`, to refuse.
  std::vector<PermissionRequest> expire(MonotonicTime now);

  bool waiting(TabId tab) const;

 private:
  struct Waiting {
    PermissionRequest request;
    std::optional<MonotonicTime> shown_at;
  };
  uint64_t next_id_ = 1;
  std::map<TabId, std::deque<Waiting>> tabs_;
};

// The host a question names, cut to a readable length.
std::string permission_site(std::string_view origin);

}  // namespace velko
