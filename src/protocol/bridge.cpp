#include "protocol/bridge.h"

#include "base/json.h"
#include "base/text.h"
#include "url/url.h"

namespace velko::protocol {

std::optional<std::string> content_message_text(std::optional<std::string_view> as_string,
                                                std::optional<std::string_view> as_json) {
  if (as_string && !as_string->empty()) return std::string(*as_string);
  if (!as_json || trim_ascii(*as_json).empty()) return std::nullopt;
  auto value = json::parse(*as_json);
  if (value.ok() && value->is_string()) return std::move(value->text);
  return std::string(*as_json);
}

bool is_content_script_message(FromUiKind kind) {
  switch (kind) {
    case FromUiKind::TabNew:
    case FromUiKind::TabReopen:
    case FromUiKind::TabCloseActive:
    case FromUiKind::FocusOmnibox:
    case FromUiKind::NavReload:
    case FromUiKind::BookmarkToggle:
    case FromUiKind::TabCycle:
    case FromUiKind::DevtoolsToggle:
    case FromUiKind::NavBack:
    case FromUiKind::NavForward:
    case FromUiKind::ShortcutPalette:
    case FromUiKind::ReaderToggle:
    case FromUiKind::ReaderAvailable:
    case FromUiKind::ReaderPref: return true;
    default: return false;
  }
}

bool is_internal_sender(std::string_view source_url) {
  auto url = url::parse(source_url);
  if (!url || url->scheme() != "velko" || !url->has_host()) return false;
  // The parser lower-cases hosts of special schemes only; velko is not one of them.
  std::string host = ascii_lower(url->hostname());
  return host == "localhost" || host == "newtab" || host == "settings" || host == "history";
}

bool content_sender_allowed(std::string_view source_url, FromUiKind kind) {
  return is_content_script_message(kind) || is_internal_sender(source_url);
}

}  // namespace velko::protocol
