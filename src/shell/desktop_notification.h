#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tabs.h"

namespace velko {

// What a page's notification shows on the desktop: a summary line and a body that names
// the site, both cut to a length a notification bubble can hold.
struct DesktopNotificationText {
  std::string summary;
  std::string body;
  bool operator==(const DesktopNotificationText&) const = default;
};

// The page controls `title` and `message`; `origin` is the engine's origin of the page.
// White space runs become one space (the message keeps its line breaks), the site's host
// is the last line of the body (the summary too when the title is empty), and with
// `markup` (the notification server reads the body as markup) "&", "<" and ">" in the
// body are written as entities, so nothing the page sends is taken for markup.
DesktopNotificationText desktop_notification_text(std::string_view title, std::string_view message,
                                                  std::string_view origin, bool markup);

// The tab a click on a notification of `origin` shows: the active tab when its page is of
// that site, else the site's tab used last; none when no tab shows the site any more.
std::optional<TabId> notification_tab(const std::vector<Tab>& tabs, std::optional<TabId> active,
                                      std::string_view origin);

}  // namespace velko
