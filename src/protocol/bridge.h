#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/from_ui.h"

// What the three receiving bridges share, without any web view: obtaining the message
// text a content page posted, and deciding which messages a content page may send.
namespace velko::protocol {

// The message text of a content view's posted message. `as_string` is the posted value
// when the page posted a string (nullopt when it posted something else), `as_json` the
// JSON text of the posted value (nullopt when unavailable). A non-empty string wins;
// otherwise the JSON text is used: a JSON string yields its value, anything else (an
// object posted as is, or text that does not parse) yields the JSON text itself. Nothing
// usable (no JSON, or only white space) yields nullopt: the message is dropped.
std::optional<std::string> content_message_text(std::optional<std::string_view> as_string,
                                                std::optional<std::string_view> as_json);

// The messages the content script of every tab page sends: "tab.new", "tab.reopen",
// "tab.close.active", "focus.omnibox", "nav.reload", "bookmark.toggle", "tab.cycle",
// "devtools.toggle", "nav.back", "nav.forward", "shortcut.palette", "reader.toggle",
// and from reader mode "reader.available" and "reader.pref".
bool is_content_script_message(FromUiKind kind);

// True when the sending document is one of our internal pages: its URL has the `velko`
// scheme and the host localhost, newtab, settings or history (ASCII case-insensitive).
// The alias hosts (velko.localhost, ...) do not count: internal pages are always served
// and committed under the velko scheme, and a document that shows an alias host is an
// ordinary web page reached over the network (those names resolve to this machine).
bool is_internal_sender(std::string_view source_url);

// The sender rule of the content bridge: internal pages may send every message, any
// other document only the content-script messages.
bool content_sender_allowed(std::string_view source_url, FromUiKind kind);

}  // namespace velko::protocol
