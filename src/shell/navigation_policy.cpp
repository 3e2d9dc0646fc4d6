#include "shell/navigation_policy.h"

#include "shell/internal_pages.h"

namespace velko {
namespace {
bool targets_internal(const std::string& url) { return is_internal_url(url); }
}  // namespace

bool navigation_allowed(const NavigationRequest& request) {
  if (request.view != ViewKind::Content) {
    return request.cause == NavigationCause::Shell || request.cause == NavigationCause::Reload;
  }
  if (!targets_internal(request.target_url)) return true;
  switch (request.cause) {
    case NavigationCause::Shell: return request.main_frame;
    case NavigationCause::Reload:
    case NavigationCause::BackForward: return request.main_frame;
    case NavigationCause::Redirect: return false;
    case NavigationCause::Link:
    case NavigationCause::Form:
    case NavigationCause::Other: return is_internal_document(request.current_url);
  }
  return false;
}

}  // namespace velko
