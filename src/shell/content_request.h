#pragma once

#include <optional>
#include <string>

#include "blocker/blocker.h"
#include "blocker/request_decision.h"
#include "shell/shared_state.h"

namespace velko {

// One request of a content view as its interceptor sees it.
struct ContentRequest {
  std::optional<std::string> url;  // nullopt when the request or its URL cannot be read
  std::string source_url;          // the sending view's current URL; "" when unknown
  std::optional<blocker::ResourceContext> context;
};

struct ContentRequestOutcome {
  enum class Action {
    Proceed,        // to the network (its Cookie header removed when strip_cookie)
    ServeInternal,  // to the internal-page handler, which also checks who asked
    Block,          // the block answer instead of the network
  };
  Action action = Action::Proceed;
  bool strip_cookie = false;
  bool operator==(const ContentRequestOutcome&) const = default;
};

// Internal addresses go to the internal-page handler untouched; everything else is the
// blocker's request decision with the shared cookie flag.
ContentRequestOutcome decide_content_request(const ContentRequest& request, const CookieFlag& cookies,
                                             const blocker::Blocker& blocker);

}  // namespace velko
