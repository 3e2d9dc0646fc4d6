/*
 * Decides which posted messages reach the browser and turns them into typed FromUi values. A
 * content view's post passes through a fixed series of tests: size, origin, text, parsing and
 * finally whether this sender may send this kind. Messages for the chrome and HUD are only parsed.
 * A refused message is logged and dropped as nullopt, except that a post without usable text is
 * dropped silently.
 */
#include "protocol/bridge.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "url/url.h"

namespace velko::protocol {
namespace {

constexpr log::Logger kLog("velko_protocol");

// A sign-in answer carries a password: a text that may hold one is never written out,
// nor the parser's description of it, which may quote its values.
bool hides_secret(std::string_view text) { return text.find("signin") != std::string_view::npos; }
// The test is a plain search for "signin", so a harmless message that merely contains the word is
// hidden as well.
std::string_view loggable(std::string_view text) {
  return hides_secret(text) ? std::string_view("(bejelentkezési adat, rejtve)") : text;
}

}  // namespace

std::optional<std::string> content_message_text(std::optional<std::string_view> as_string,
                                                std::optional<std::string_view> as_json) {
  if (as_string && !as_string->empty()) return std::string(*as_string);
  if (!as_json || trim_ascii(*as_json).empty()) return std::nullopt;
  auto value = json::parse(*as_json);
  // Handles a page that posted a string available only as JSON: the text "\"abc\"" with its quotes
  // gives abc, ready for parse_from_ui.
  if (value.ok() && value->is_string()) return std::move(value->text);
  return std::string(*as_json);
}

// A list of what is permitted: a new kind falls to the default and is refused from ordinary pages
// until it is added here.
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
    case FromUiKind::ReaderPref:
    case FromUiKind::FindOpen:
    case FromUiKind::FindNext:
    case FromUiKind::ZoomIn:
    case FromUiKind::ZoomOut:
    case FromUiKind::ZoomReset:
    case FromUiKind::PageSavePdf: return true;
    default: return false;
  }
}

bool is_internal_sender(std::string_view source_url) {
  auto url = url::parse(source_url);
  // The scheme is compared as parsed, and a URL that does not parse or has no host is never
  // internal.
  if (!url || url->scheme() != "velko" || !url->has_host()) return false;
  // The parser lower-cases hosts of special schemes only; velko is not one of them.
  std::string host = ascii_lower(url->hostname());
  return host == "localhost" || host == "newtab" || host == "settings" || host == "history";
}

bool content_sender_allowed(std::string_view source_url, FromUiKind kind) {
  return is_content_script_message(kind) || is_internal_sender(source_url);
}

std::optional<FromUi> receive_content_message(const ContentPost& post) {
  // Either form may end up as the text, so the larger one counts; a missing form counts as 0.
  // Exactly 1048576 bytes still pass.
  const size_t size = std::max(post.as_string ? post.as_string->size() : 0, post.as_json ? post.as_json->size() : 0);
  if (size > kMaxPageMessageBytes) {
    kLog.debug("Túl nagy oldalüzenet elutasítva", {{"url", post.sender_url}, {"bytes", size}});
    return std::nullopt;
  }
  // Needs only the sender, so it runs before the text is copied or parsed.
  if (post.source == ContentSource::Page && !is_internal_sender(post.sender_url)) {
    kLog.debug("Oldal saját üzenete elutasítva", {{"url", post.sender_url}});
    return std::nullopt;
  }
  auto text = content_message_text(post.as_string, post.as_json);
  if (!text) return std::nullopt;
  auto msg = parse_from_ui(*text);
  if (!msg) {
    // Ordinary pages may post anything: not worth more than a trace line.
    if (hides_secret(*text)) {
      kLog.trace("content IPC parse hiba", {{"body", loggable(*text)}});
    } else {
      kLog.trace("content IPC parse hiba", {{"error", msg.error()}, {"body", *text}});
    }
    return std::nullopt;
  }
  // Comes last because the kind is known only after parsing. It applies to our own scripts too, as
  // they also run in ordinary pages.
  if (!content_sender_allowed(post.sender_url, kind_of(*msg))) {
    kLog.debug("Tartalmi üzenet elutasítva", {{"url", post.sender_url}, {"type", from_ui_type_name(kind_of(*msg))}});
    return std::nullopt;
  }
  return std::move(msg).value();
}

std::optional<FromUi> receive_ui_message(std::string_view text, std::string_view parse_warning) {
  auto msg = parse_from_ui(text);
  if (!msg) {
    // In the hidden case the parser's error is left out along with the body, since describe() in
    // from_ui.cpp quotes string values into it.
    if (hides_secret(text)) {
      kLog.warn(parse_warning, {{"body", loggable(text)}});
    } else {
      kLog.warn(parse_warning, {{"error", msg.error()}, {"body", text}});
    }
    return std::nullopt;
  }
  return std::move(msg).value();
}

}  // namespace velko::protocol
