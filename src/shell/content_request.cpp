/*
 * Chooses what happens to one content request, from its URL, source, context and the cookie flag,
 * and keeps no state of its own.
 */
#include "shell/content_request.h"

#include "shell/internal_pages.h"

namespace velko {

ContentRequestOutcome decide_content_request(const ContentRequest& request, const CookieFlag& cookies,
                                             const blocker::Blocker& blocker) {
  using Action = ContentRequestOutcome::Action;
  // Must stay ahead of the blocker, so that no rule can block an internal page. An unreadable URL
  // skips this test and reaches the blocker as nullopt.
  if (request.url && is_internal_url(*request.url)) return {Action::ServeInternal, false};
  std::optional<std::string_view> url;
  if (request.url) url = *request.url;
  const auto d = blocker::decide_request(url, request.source_url, request.context, cookies.get(), blocker);
  return {d.block ? Action::Block : Action::Proceed, d.strip_cookie};
}

}  // namespace velko
