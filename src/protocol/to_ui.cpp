/*
 * Turns one outgoing message, a ToUi variant, into compact JSON for the pages, either bare or
 * wrapped in a script call, and tells which kind of view it is meant for. The variant's index
 * picks the wire name from a table, and std::visit picks the write_payload overload for the held
 * type, which builds its object through ObjectWriter. The writers append to one string passed down
 * by reference, so output order is call order and nested objects are written in place. No state is
 * kept between calls.
 */
#include "protocol/to_ui.h"

#include <array>
#include <charconv>

#include "base/json.h"

namespace velko::protocol {
namespace {

// Indexed by msg.index(), so the order must follow the alternatives of ToUi, and a new message
// needs its name at the same position. Too many names fail to compile, but a missing one only
// leaves an empty name at the end of the array.
constexpr std::array<std::string_view, std::variant_size_v<ToUi>> kTypeNames{
    "tabs.update",
    "nav.update",
    "loading",
    "battery.saver",
    "import.result",
    "bookmarks.clear.result",
    "shortcut.palette",
    "bookmarks.bar",
    "reader.side_button",
    "window.state",
    "download.update",
    "memory.mb",
    "version.info",
    "update.available",
    "update.progress",
    "update.installing",
    "update.error",
    "theme.apply",
    "history.list",
    "history.clear.result",
    "shortcut.add.result",
    "reader.available",
    "dialog.show",
    "dialog.hide",
    "find.bar",
    "find.result",
    "zoom.level",
    "update.release_page",
    "shield.update",
    "filters.update",
    "context_menu.show",
    "context_menu.hide",
    "permission.prompt",
};

std::string_view tab_state_text(to_ui::TabState s) {
  switch (s) {
    case to_ui::TabState::Active: return "active";
    case to_ui::TabState::Background: return "background";
    case to_ui::TabState::Sleeping: return "sleeping";
  }
  // Reached only by a value outside the enumerators; the string keeps the JSON well formed.
  return "background";
}

std::string_view download_state_text(to_ui::DownloadState s) {
  switch (s) {
    case to_ui::DownloadState::InProgress: return "in_progress";
    case to_ui::DownloadState::Completed: return "completed";
    case to_ui::DownloadState::Interrupted: return "interrupted";
  }
  return "interrupted";
}

// 24 bytes hold any 64-bit integer: the longest texts, 18446744073709551615 and
// -9223372036854775808, take 20 characters, so to_chars cannot run out of room. It writes no
// terminating zero, which is why the length comes from the end pointer.
template <typename Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(end - buf));
}

// Writes one object's members in call order, with no white space.
class ObjectWriter {
 public:
  // Opens the object at once and keeps a reference to the string, which must outlive the writer.
  // Callers may append to the same string between calls, and that is how arrays and nested objects
  // get in.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  // Writes the separating comma, the name and the colon, but no value: the caller must append
  // exactly one value before the next member. Names are not checked for repeats.
  ObjectWriter& key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    json::append_quoted(out_, k);
    out_ += ':';
    return *this;
  }
  ObjectWriter& str(std::string_view k, std::string_view v) {
    key(k);
    json::append_quoted(out_, v);
    return *this;
  }
  // The member is written even without a value, as null, so a present but empty string ("") stays
  // distinct from none.
  ObjectWriter& opt_str(std::string_view k, const std::optional<std::string>& v) {
    key(k);
    if (v) {
      json::append_quoted(out_, *v);
    } else {
      out_ += "null";
    }
    return *this;
  }
  ObjectWriter& boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
    return *this;
  }
  ObjectWriter& u64(std::string_view k, uint64_t v) {
    key(k);
    append_int(out_, v);
    return *this;
  }
  ObjectWriter& i64(std::string_view k, int64_t v) {
    key(k);
    append_int(out_, v);
    return *this;
  }
  ObjectWriter& opt_u64(std::string_view k, std::optional<uint64_t> v) {
    key(k);
    if (v) {
      append_int(out_, *v);
    } else {
      out_ += "null";
    }
    return *this;
  }
  // The destructor does not close the object, so each writer needs one end() call, after any
  // object or array nested in it is closed.
  void end() { out_ += '}'; }

 private:
  std::string& out_;
  // Kept per writer, so a nested object on the same string starts without a comma and leaves the
  // outer object's comma state alone.
  bool first_ = true;
};

// The outer writer rests while the array is appended directly to the string, then goes on with
// "active", which gets its comma because "tabs" was already counted. With no tabs and no active
// one the result is {"tabs":[],"active":null}.
void write_payload(std::string& out, const to_ui::TabsUpdate& m) {
  ObjectWriter w(out);
  w.key("tabs");
  out += '[';
  for (size_t i = 0; i < m.tabs.size(); ++i) {
    if (i) out += ',';
    const auto& t = m.tabs[i];
    ObjectWriter tw(out);
    tw.u64("id", t.id)
        .str("url", t.url)
        .str("title", t.title)
        .str("state", tab_state_text(t.state))
        .boolean("audio_playing", t.audio_playing)
        .str("favicon", t.favicon);
    // Unlike the other members, this one is left out altogether when empty, so the reader must
    // accept a tab without it.
    if (!t.capture.empty()) tw.str("capture", t.capture);
    tw.end();
  }
  out += ']';
  w.opt_u64("active", m.active).end();
}
void write_payload(std::string& out, const to_ui::NavUpdate& m) {
  // The temporary writer lives until the end of the full expression, so the references returned
  // along the chain stay valid through end().
  ObjectWriter(out)
      .str("url", m.url)
      .boolean("can_back", m.can_back)
      .boolean("can_forward", m.can_forward)
      .boolean("certificate_error", m.certificate_error)
      .end();
}
void write_payload(std::string& out, const to_ui::Loading& m) { ObjectWriter(out).boolean("loading", m.loading).end(); }
void write_payload(std::string& out, const to_ui::BatterySaver& m) { ObjectWriter(out).boolean("on", m.on).end(); }
void write_payload(std::string& out, const to_ui::ImportResult& m) {
  ObjectWriter(out).boolean("ok", m.ok).u64("count", m.count).str("source", m.source).opt_str("error", m.error).end();
}
void write_payload(std::string& out, const to_ui::BookmarksClearResult& m) {
  ObjectWriter(out).boolean("ok", m.ok).u64("removed", m.removed).opt_str("error", m.error).end();
}
void write_payload(std::string& out, const to_ui::ShortcutPalette& m) {
  ObjectWriter(out).boolean("open", m.open).end();
}
void write_payload(std::string& out, const to_ui::BookmarksBar& m) {
  ObjectWriter w(out);
  w.boolean("visible", m.visible).key("items");
  out += '[';
  // A hidden bar sends an empty array even when the message holds items.
  if (m.visible) {
    for (size_t i = 0; i < m.items.size(); ++i) {
      if (i) out += ',';
      ObjectWriter(out).str("url", m.items[i].url).str("title", m.items[i].title).end();
    }
  }
  out += ']';
  w.end();
}
void write_payload(std::string& out, const to_ui::ReaderSideButton& m) {
  ObjectWriter(out).boolean("enabled", m.enabled).end();
}
void write_payload(std::string& out, const to_ui::WindowState& m) {
  ObjectWriter(out).boolean("maximized", m.maximized).end();
}
void write_payload(std::string& out, const to_ui::DownloadUpdate& m) {
  ObjectWriter(out)
      .u64("id", m.id)
      .str("filename", m.filename)
      .str("state", download_state_text(m.state))
      .u64("received", m.received)
      .i64("total", m.total)
      .end();
}
void write_payload(std::string& out, const to_ui::MemoryMb& m) { ObjectWriter(out).u64("mb", m.mb).end(); }
void write_payload(std::string& out, const to_ui::VersionInfo& m) { ObjectWriter(out).str("current", m.current).end(); }
void write_payload(std::string& out, const to_ui::UpdateAvailable& m) {
  ObjectWriter(out).str("current", m.current).str("latest", m.latest).end();
}
void write_payload(std::string& out, const to_ui::UpdateReleasePage& m) {
  ObjectWriter(out).str("current", m.current).str("latest", m.latest).end();
}
void write_payload(std::string& out, const to_ui::UpdateProgress& m) {
  // A total that is not set goes out as null, which keeps it apart from a total of 0.
  ObjectWriter(out).u64("received", m.received).opt_u64("total", m.total).end();
}
void write_payload(std::string& out, const to_ui::UpdateError& m) { ObjectWriter(out).str("message", m.message).end(); }
void write_payload(std::string& out, const to_ui::ThemeApply& m) {
  ObjectWriter(out).str("mode", theme_name(m.mode)).end();
}
void write_payload(std::string& out, const to_ui::HistoryList& m) {
  ObjectWriter w(out);
  w.key("entries");
  out += '[';
  for (size_t i = 0; i < m.entries.size(); ++i) {
    if (i) out += ',';
    const auto& e = m.entries[i];
    // Alphabetical member order, as a generic JSON object of the row writes them.
    ObjectWriter(out).i64("id", e.id).str("title", e.title).str("url", e.url).i64("visited_at", e.visited_at).end();
  }
  out += ']';
  w.end();
}
void write_payload(std::string& out, const to_ui::HistoryClearResult& m) {
  ObjectWriter(out).boolean("ok", m.ok).u64("removed", m.removed).opt_str("error", m.error).end();
}
void write_payload(std::string& out, const to_ui::ShortcutAddResult& m) {
  ObjectWriter(out).boolean("ok", m.ok).opt_str("error", m.error).end();
}
void write_payload(std::string& out, const to_ui::ReaderAvailable& m) {
  ObjectWriter(out).boolean("available", m.available).end();
}
void write_payload(std::string& out, const to_ui::DialogShow& m) {
  ObjectWriter(out)
      .u64("id", m.id)
      .str("kind", m.kind)
      .str("site", m.site)
      .str("message", m.message)
      .boolean("offer_suppress", m.offer_suppress)
      .boolean("waits", m.waits)
      .str("value", m.value)
      .boolean("retry", m.retry)
      .end();
}
void write_payload(std::string& out, const to_ui::ShieldUpdate& m) {
  ObjectWriter w(out);
  w.str("site", m.site).boolean("on", m.on).u64("blocked", m.blocked).key("by_type");
  // A second writer nests the counts as an object whose member names come from the data, such as
  // "by_type":{"image":2,"script":1}, or {} when there are none. It must end before the outer one
  // does.
  ObjectWriter types(out);
  for (const auto& [type, count] : m.by_type) types.u64(type, count);
  types.end();
  w.end();
}

void write_payload(std::string& out, const to_ui::FilterListsUpdate& m) {
  ObjectWriter w(out);
  w.key("lists");
  out += '[';
  for (size_t i = 0; i < m.lists.size(); ++i) {
    if (i) out += ',';
    const auto& l = m.lists[i];
    // A row's error is a plain string, empty or not, while the error of the whole message, written
    // after the rows, is null when there is none.
    ObjectWriter(out)
        .str("url", l.url)
        .boolean("enabled", l.enabled)
        .u64("rules", l.rules)
        .i64("updated_at", l.updated_at)
        .str("error", l.error)
        .end();
  }
  out += ']';
  w.str("user_rules", m.user_rules).opt_str("error", m.error).end();
}
void write_payload(std::string& out, const to_ui::FindBar& m) {
  ObjectWriter(out).boolean("open", m.open).str("text", m.text).end();
}
void write_payload(std::string& out, const to_ui::FindResult& m) {
  ObjectWriter(out).u64("active", m.active).u64("total", m.total).end();
}
void write_payload(std::string& out, const to_ui::ZoomLevel& m) { ObjectWriter(out).i64("percent", m.percent).end(); }
void write_payload(std::string& out, const to_ui::ContextMenuShow& m) {
  ObjectWriter w(out);
  // The menu's number and the string ids of its items have the types that
  // from_ui::ContextMenuChoose carries back as `menu` and `item`.
  w.u64("id", m.id).i64("x", m.x).i64("y", m.y).key("items");
  out += '[';
  for (size_t i = 0; i < m.items.size(); ++i) {
    if (i) out += ',';
    const auto& e = m.items[i];
    ObjectWriter(out)
        .str("id", e.id)
        .str("label", e.label)
        .boolean("enabled", e.enabled)
        .boolean("separator_before", e.separator_before)
        .end();
  }
  out += ']';
  w.end();
}

void write_payload(std::string& out, const to_ui::PermissionPrompt& m) {
  ObjectWriter(out).u64("id", m.id).str("site", m.site).str("feature", m.feature).str("label", m.label).end();
}

}  // namespace

// The view points at a string literal, so it stays valid after msg is gone. The message must hold
// a value: a variant left valueless by an exception has an index outside the table.
std::string_view to_ui_type_name(const ToUi& msg) { return kTypeNames[msg.index()]; }

ToUiTarget to_ui_target(const ToUi& msg) {
  return std::visit(
      [](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, to_ui::VersionInfo> || std::is_same_v<T, to_ui::UpdateAvailable> ||
                      std::is_same_v<T, to_ui::UpdateProgress> || std::is_same_v<T, to_ui::UpdateInstalling> ||
                      std::is_same_v<T, to_ui::UpdateError> || std::is_same_v<T, to_ui::DialogShow> ||
                      std::is_same_v<T, to_ui::DialogHide> || std::is_same_v<T, to_ui::UpdateReleasePage> ||
                      std::is_same_v<T, to_ui::ContextMenuShow> || std::is_same_v<T, to_ui::ContextMenuHide>) {
          return ToUiTarget::Hud;
        } else if constexpr (std::is_same_v<T, to_ui::ImportResult> || std::is_same_v<T, to_ui::BookmarksClearResult> ||
                             std::is_same_v<T, to_ui::HistoryList> || std::is_same_v<T, to_ui::HistoryClearResult> ||
                             std::is_same_v<T, to_ui::ShortcutAddResult> ||
                             std::is_same_v<T, to_ui::FilterListsUpdate>) {
          return ToUiTarget::ActiveTab;
        } else {
          // The default: a message type not listed above compiles without complaint and goes to
          // the chrome page, so one meant for another view must be added to its list.
          return ToUiTarget::Chrome;
        }
      },
      msg);
}

// Appends without clearing, so push_script can put its prefix first. A message with fields becomes
// {"type":"loading","payload":{"loading":true}}, one without them just {"type":"dialog.hide"}.
void write_to_ui(std::string& out, const ToUi& msg) {
  out += "{\"type\":";
  json::append_quoted(out, to_ui_type_name(msg));
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // These three types have no write_payload overload, so the test must be `if constexpr`,
        // which drops the call for them at compile time. A new message with neither an overload
        // nor an entry here fails to compile.
        if constexpr (!std::is_same_v<T, to_ui::UpdateInstalling> && !std::is_same_v<T, to_ui::DialogHide> &&
                      !std::is_same_v<T, to_ui::ContextMenuHide>) {
          out += ",\"payload\":";
          write_payload(out, m);
        }
      },
      msg);
  out += '}';
}

std::string to_json(const ToUi& msg) {
  std::string out;
  out.reserve(128);
  write_to_ui(out, msg);
  return out;
}

std::string push_script(const ToUi& msg) {
  // The guard makes the script do nothing in a page where window.velko is not defined, instead of
  // throwing. The JSON stands as an object literal in the argument, so recv gets an object and not
  // a text to parse.
  static constexpr std::string_view kPrefix = "window.velko && window.velko.recv(";
  std::string out;
  out.reserve(128);
  out += kPrefix;
  write_to_ui(out, msg);
  out += ");";
  return out;
}

}  // namespace velko::protocol
