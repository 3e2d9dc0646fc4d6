/*
 * Turns a page's notification into bounded desktop text and finds the tab that a click on it
 * should show. The text is collapsed, then cut, then given its site line and escaped last, an
 * order that keeps the site from being cut off and an entity from being split.
 */
#include "shell/desktop_notification.h"

#include "base/text.h"
#include "shell/page_dialogs.h"
#include "store/site_permissions.h"

namespace velko {
namespace {

// Both limits apply before escaping and before the site line is added, so the finished body can be
// longer.
constexpr size_t kSummaryBytes = 160;
constexpr size_t kMessageBytes = 600;

// Runs of white space become one space; with `keep_lines` a run that holds a line break
// becomes one line break instead. Leading and trailing space goes.
std::string collapse(std::string_view text, bool keep_lines) {
  std::string out;
  bool space = false;
  bool line = false;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if (is_unicode_whitespace(c) || c < 0x20 || c == 0x7f) {
      space = true;
      line = line || (keep_lines && c == U'\n');
      continue;
    }
    // The pending break is written only when another character follows, which is what drops
    // leading and trailing space. For "a", a space, a line break and "b", keep_lines gives two
    // lines; without it the result is "a b".
    if (space && !out.empty()) out += line ? '\n' : ' ';
    space = line = false;
    append_utf8(out, c);
  }
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

DesktopNotificationText desktop_notification_text(std::string_view title, std::string_view message,
                                                  std::string_view origin, bool markup) {
  const std::string site = dialog_site(std::string(origin));
  DesktopNotificationText out;
  out.summary = cut_utf8(collapse(title, false), kSummaryBytes);
  if (out.summary.empty()) out.summary = site;
  std::string body = cut_utf8(collapse(message, true), kMessageBytes);
  if (!body.empty()) body += '\n';
  body += site;
  out.body = markup ? escape_markup(body) : body;
  return out;
}

std::optional<TabId> notification_tab(const std::vector<Tab>& tabs, std::optional<TabId> active,
                                      std::string_view origin) {
  const std::string site = permission_origin(origin);
  // Without this, an empty origin would match tabs whose own address gives an empty one.
  if (site.empty()) return std::nullopt;
  const Tab* best = nullptr;
  for (const Tab& tab : tabs) {
    if (permission_origin(tab.url) != site) continue;
    if (active && tab.id == *active) return tab.id;
    // On equal last_active values the tab earlier in the list stays.
    if (!best || tab.last_active > best->last_active) best = &tab;
  }
  if (!best) return std::nullopt;
  return best->id;
}

}  // namespace velko
