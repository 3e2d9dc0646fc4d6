#include "shell/navigation_policy.h"

#include "base/text.h"
#include "shell/internal_pages.h"

namespace velko {
namespace {
// Only the internal pages live under the velko scheme, whatever host an address names
// there: a web page has no business in it. Under http(s) only the four alias hosts are
// ours; a site whose name merely begins with "velko." is a site like any other.
bool targets_internal(const std::string& url) {
  return is_internal_url(url) || starts_with_ascii_ci(trim_ascii(url), "velko:");
}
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
