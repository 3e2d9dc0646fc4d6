#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/from_ui.h"

// The three receiving bridges without any web view: the engine glue hands over what a
// page posted and posts what comes back; everything in between (the text, the size
// limit, parsing, logging and the sender rule) happens here, for the browser and the
// tests alike.
namespace velko::protocol {

// No message a page of ours sends comes near this; a larger text is refused unread, so
// a page cannot hold the window's thread up with a huge one.
inline constexpr size_t kMaxPageMessageBytes = size_t{1} << 20;

// Who posted a content view's message.
enum class ContentSource {
  // Our own scripts, which run apart from the page's scripts and post only in answer to
  // the user's real input (keys, the reader button).
  OwnScript,
  // The document's own scripts. Only internal pages are given a way to post.
  Page,
};

struct ContentPost {
  // The posted value when the page posted a string, and the JSON text of the posted value
  // (either may be missing), as content_message_text takes them.
  std::optional<std::string_view> as_string;
  std::optional<std::string_view> as_json;
  // The committed address of the view's main frame, never one the page supplies.
  std::string_view sender_url;
  ContentSource source = ContentSource::OwnScript;
};

// The content bridge: refuses a text over kMaxPageMessageBytes (DEBUG), takes the text
// (content_message_text), parses it (TRACE "content IPC parse hiba" with `error` and
// `body` on failure) and applies the sender rules: a message from a document's own
// scripts counts only from an internal page, and any document but an internal page may
// send only the content-script messages. nullopt means the message is dropped.
std::optional<FromUi> receive_content_message(const ContentPost& post);

// The chrome and HUD bridges: parses the text as posted; a failure is logged at WARN
// with `parse_warning` ("IPC parse hiba", "HUD IPC parse hiba"), `error` and `body`.
std::optional<FromUi> receive_ui_message(std::string_view text, std::string_view parse_warning);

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
// and from reader mode "reader.available" and "reader.pref"; the find keys "find.open" and
// "find.next"; the zoom keys "zoom.in", "zoom.out" and "zoom.reset".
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
