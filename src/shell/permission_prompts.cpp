/*
 * Keeps waiting permission questions in one queue per tab and turns features and origins into the
 * words a question shows. A request enters at the back of its tab's queue, and only the front one
 * can be shown, which also starts its clock. The ways out (an answer, a withdrawal, a page left, a
 * timeout) move the request to the caller, who still needs its origin and feature to answer the
 * engine. A queue that becomes empty loses its map entry, so idle tabs leave nothing behind.
 */
#include "shell/permission_prompts.h"

#include <algorithm>

#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr size_t kMaxSiteLength = 80;

}  // namespace

std::string_view permission_feature_label(PermissionFeature feature) {
  switch (feature) {
    case PermissionFeature::Notifications: return "értesítések";
    case PermissionFeature::Geolocation: return "tartózkodási hely";
    case PermissionFeature::Microphone: return "mikrofon";
    case PermissionFeature::Camera: return "kamera";
    case PermissionFeature::CameraAndMicrophone: return "kamera és mikrofon";
    case PermissionFeature::Screen: return "képernyőmegosztás";
    case PermissionFeature::ScreenWithAudio: return "képernyőmegosztás hanggal";
    case PermissionFeature::PointerLock: return "egérmutató rögzítése";
  }
  // Reached only by a value outside the enumerators; without a default case, a compiler can warn
  // when a new feature has no label.
  return "értesítések";
}

bool permission_feature_captures(PermissionFeature feature) {
  switch (feature) {
    case PermissionFeature::Microphone:
    case PermissionFeature::Camera:
    case PermissionFeature::CameraAndMicrophone:
    case PermissionFeature::Screen:
    case PermissionFeature::ScreenWithAudio: return true;
    // A feature added later counts as not recording until it is listed above.
    default: return false;
  }
}

std::string permission_site(std::string_view origin) {
  std::string site(origin);
  if (auto u = url::parse(origin); u && !u->hostname().empty()) site = std::string(u->hostname());
  return cut_utf8(std::move(site), kMaxSiteLength);
}

std::optional<uint64_t> PermissionPrompts::add(TabId tab, std::string origin, std::string engine_origin,
                                               PermissionFeature feature, bool* refuse) {
  if (refuse) *refuse = false;
  // Makes the queue on a tab's first request. No empty queue stays behind: an empty one has no
  // duplicate and is not full, so the request goes in.
  auto& queue = tabs_[tab];
  for (const Waiting& w : queue) {
    // Compares the engine's spelling of the origin, since the answer goes back under that. This
    // test comes before the size test, so a repeat on a full queue joins the waiting one and
    // `refuse` stays false.
    if (w.request.engine_origin == engine_origin && w.request.feature == feature) return std::nullopt;
  }
  if (queue.size() >= kMaxWaiting) {
    if (refuse) *refuse = true;
    return std::nullopt;
  }
  // Ids start at 1 and are used up only by queued requests, so the default id 0 names none of
  // them.
  const uint64_t id = next_id_++;
  queue.push_back({PermissionRequest{id, tab, std::move(origin), std::move(engine_origin), feature}, std::nullopt});
  return id;
}

std::optional<PermissionRequest> PermissionPrompts::take(uint64_t id) {
  for (auto it = tabs_.begin(); it != tabs_.end(); ++it) {
    auto& q = it->second;
    auto w = std::find_if(q.begin(), q.end(), [id](const Waiting& x) { return x.request.id == id; });
    if (w == q.end()) continue;
    PermissionRequest out = std::move(w->request);
    q.erase(w);
    // Erasing here ends the use of `it`; the return right after keeps the loop from advancing an
    // invalid iterator.
    if (q.empty()) tabs_.erase(it);
    return out;
  }
  return std::nullopt;
}

std::optional<PermissionRequest> PermissionPrompts::withdraw(TabId tab, std::string_view engine_origin,
                                                             PermissionFeature feature) {
  auto it = tabs_.find(tab);
  if (it == tabs_.end()) return std::nullopt;
  auto& q = it->second;
  auto w = std::find_if(q.begin(), q.end(), [&](const Waiting& x) {
    return x.request.engine_origin == engine_origin && x.request.feature == feature;
  });
  if (w == q.end()) return std::nullopt;
  PermissionRequest out = std::move(w->request);
  q.erase(w);
  if (q.empty()) tabs_.erase(it);
  return out;
}

std::vector<PermissionRequest> PermissionPrompts::page_left(TabId tab) {
  std::vector<PermissionRequest> out;
  auto it = tabs_.find(tab);
  if (it == tabs_.end()) return out;
  for (Waiting& w : it->second) out.push_back(std::move(w.request));
  tabs_.erase(it);
  return out;
}

std::optional<ShownPermission> PermissionPrompts::show(std::optional<TabId> active, MonotonicTime now) {
  if (!active) return std::nullopt;
  auto it = tabs_.find(*active);
  if (it == tabs_.end() || it->second.empty()) return std::nullopt;
  Waiting& w = it->second.front();
  // Stamped once, so repeated calls do not restart the time limit. The clock also runs on while
  // another tab is active.
  if (!w.shown_at) w.shown_at = now;
  return ShownPermission{w.request.id, permission_site(w.request.origin), w.request.feature};
}

std::vector<PermissionRequest> PermissionPrompts::expire(MonotonicTime now) {
  std::vector<PermissionRequest> out;
  for (auto it = tabs_.begin(); it != tabs_.end();) {
    auto& q = it->second;
    for (auto w = q.begin(); w != q.end();) {
      // A request never shown has no stamp and cannot expire. One first shown at minute 10 goes at
      // the first call from minute 15 on.
      if (w->shown_at && now - *w->shown_at >= kTimeout) {
        out.push_back(std::move(w->request));
        w = q.erase(w);
      } else {
        ++w;
      }
    }
    it = q.empty() ? tabs_.erase(it) : std::next(it);
  }
  return out;
}

bool PermissionPrompts::waiting(TabId tab) const {
  auto it = tabs_.find(tab);
  return it != tabs_.end() && !it->second.empty();
}

}  // namespace velko
