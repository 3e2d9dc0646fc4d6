/*
 * Translates messages between JSON text and the FromUi variant, in both directions. The envelope
 * is an object with "type" and, for kinds that carry data, "payload"; parse_from_ui looks the type
 * up in kNames, then either builds an empty message with make_unit or lets read_payload check and
 * extract the fields. to_json writes the same shape back. A kind with fields is therefore
 * described in three places that must agree: is_unit, the switch in read_payload and the visitor
 * in to_json. Errors carry the line and column of the value they concern.
 */
#include "protocol/from_ui.h"

#include <span>

namespace velko::protocol {
namespace {

// `type` is the name in the JSON; `variant` is used only in error texts.
struct KindNames {
  std::string_view type;
  std::string_view variant;
};

// A row's position is the numeric value of its kind, and make_unit uses the same number as the
// index into the FromUi variant, so all three orders must match. "nav.back" stands at index 8 and
// must be kind 8 and alternative 8. One row too many does not compile, but a missing row does: the
// rows after it shift and the last one has empty names.
constexpr std::array<KindNames, kFromUiKindCount> kNames{{
    {"ui.ready", "UiReady"},
    {"hud.ready", "HudReady"},
    {"tab.new", "TabNew"},
    {"tab.new_with_url", "TabNewWithUrl"},
    {"tab.close", "TabClose"},
    {"tab.activate", "TabActivate"},
    {"nav.go", "NavGo"},
    {"nav.homepage", "NavHomepage"},
    {"nav.back", "NavBack"},
    {"nav.forward", "NavForward"},
    {"nav.reload", "NavReload"},
    {"bookmark.toggle", "BookmarkToggle"},
    {"bookmark.bar_remove", "BookmarkBarRemove"},
    {"reader.toggle", "ReaderToggle"},
    {"menu.open", "MenuOpen"},
    {"tab.close.active", "TabCloseActive"},
    {"focus.omnibox", "FocusOmnibox"},
    {"tab.cycle", "TabCycle"},
    {"tab.reopen", "TabReopen"},
    {"settings.write", "SettingsWrite"},
    {"devtools.toggle", "DevtoolsToggle"},
    {"import.bookmarks", "ImportBookmarks"},
    {"bookmarks.clear_all", "BookmarksClearAll"},
    {"shortcut.add", "ShortcutAdd"},
    {"shortcut.remove", "ShortcutRemove"},
    {"shortcut.pin_current", "ShortcutPinCurrent"},
    {"shortcut.open_keyword", "ShortcutOpenKeyword"},
    {"shortcut.palette", "ShortcutPalette"},
    {"chrome.overlay", "ChromeOverlay"},
    {"window.minimize", "WindowMinimize"},
    {"window.maximize_toggle", "WindowMaximizeToggle"},
    {"window.close", "WindowClose"},
    {"window.drag", "WindowDrag"},
    {"download.reveal", "DownloadReveal"},
    {"update.install", "UpdateInstall"},
    {"update.dismiss", "UpdateDismiss"},
    {"history.remove", "HistoryRemove"},
    {"history.clear_all", "HistoryClearAll"},
    {"reader.available", "ReaderAvailable"},
    {"reader.pref", "ReaderPref"},
    {"dialog.answer", "DialogAnswer"},
    {"find.open", "FindOpen"},
    {"find.query", "FindQuery"},
    {"find.next", "FindNext"},
    {"find.close", "FindClose"},
    {"zoom.in", "ZoomIn"},
    {"zoom.out", "ZoomOut"},
    {"zoom.reset", "ZoomReset"},
    {"shield.set", "ShieldSet"},
    {"shield.site_remove", "ShieldSiteRemove"},
    {"filters.refresh", "FiltersRefresh"},
    {"filters.add", "FiltersAdd"},
    {"filters.enable", "FiltersEnable"},
    {"filters.user_rules", "FiltersUserRules"},
    {"certificate.proceed", "CertificateProceed"},
    {"signin.submit", "SignInSubmit"},
    {"context_menu.choose", "ContextMenuChoose"},
    {"context_menu.close", "ContextMenuClose"},
    {"page.save_pdf", "PageSavePdf"},
    {"permission.answer", "PermissionAnswer"},
    {"permission.remove", "PermissionRemove"},
}};

// `where` supplies only the position. For something missing, callers pass the enclosing object, as
// there is no value to point at.
Error error_at(std::string description, const json::Value& where) {
  return Error(std::move(description) + " at line " + std::to_string(where.line) + " column " +
               std::to_string(where.column));
}

// How a value shows up in an error text ("string \"x\"", "integer `-1`", "map").
std::string describe(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    // Shows the number's stored text rather than a converted value, so one too large for any
    // integer type can still be reported.
    case json::Kind::Number: return (v.is_integer_literal() ? "integer `" : "floating point `") + v.text + "`";
    // The value itself goes into the error text, quoted. Whoever logs such an error must consider
    // what the string may hold; bridge.cpp does so for sign-in messages.
    case json::Kind::String: return "string " + json::quote(v.text);
    case json::Kind::Array: return "sequence";
    case json::Kind::Object: return "map";
  }
  return "value";
}

// OptionalString is the one type whose field may be left out. Any accepts every value, null
// included, but the field must be present.
enum class FieldType : uint8_t { String, Bool, U64, I64, OptionalString, Any };

// A spec's position in its list is also the index at which read_fields stores the value.
struct FieldSpec {
  std::string_view name;
  FieldType type;
};

// Completes the phrase "expected ..." in error texts, so the wording has to fit after that word.
constexpr std::string_view expected_text(FieldType t) {
  switch (t) {
    case FieldType::String: return "a string";
    case FieldType::Bool: return "a boolean";
    case FieldType::U64: return "u64";
    case FieldType::I64: return "i64";
    case FieldType::OptionalString: return "a string or null";
    case FieldType::Any: return "any value";
  }
  return "";
}

// Checks one field value against its declared type, without coercion.
std::optional<Error> check_field(const json::Value& v, FieldType type) {
  bool ok = false;
  switch (type) {
    case FieldType::String: ok = v.is_string(); break;
    case FieldType::Bool: ok = v.is_bool(); break;
    case FieldType::OptionalString: ok = v.is_string() || v.is_null(); break;
    case FieldType::Any: ok = true; break;
    case FieldType::U64:
    case FieldType::I64:
      // Leaves ok false for a string or for 1.0, which ends in "invalid type" below: numbers must
      // be written as integers, and "5" is not turned into 5.
      if (!v.is_number() || !v.is_integer_literal()) break;
      ok = type == FieldType::U64 ? v.as_u64().has_value() : v.as_i64().has_value();
      if (!ok) {
        // Right type but out of range, hence "invalid value": -1 for a U64 field gives "invalid
        // value: integer `-1`, expected u64".
        return error_at("invalid value: " + describe(v) + ", expected " + std::string(expected_text(type)), v);
      }
      break;
  }
  if (ok) return std::nullopt;
  return error_at("invalid type: " + describe(v) + ", expected " + std::string(expected_text(type)), v);
}

// Must be at least the longest list in read_payload, now the four fields of DialogAnswer.
// read_fields indexes the array without checking the bound, so a message with five fields needs
// this raised first.
constexpr size_t kMaxFields = 4;
using Fields = std::array<const json::Value*, kMaxFields>;

// Reads the payload object of a message with fields: unknown members are skipped, each
// declared field may appear once, type errors are reported in document order, then the
// first missing required field.
std::optional<Error> read_fields(const json::Value& payload, std::span<const FieldSpec> specs, Fields& out) {
  // A null entry means "not seen yet". Both the duplicate test and the missing-field pass rely on
  // it.
  out.fill(nullptr);
  if (!payload.is_object()) {
    return error_at("invalid type: " + describe(payload) + ", expected a payload object", payload);
  }
  // The entries stored in `out` point into payload's members, so they are valid only while the
  // parsed document lives.
  for (const auto& [name, value] : payload.members) {
    for (size_t i = 0; i < specs.size(); ++i) {
      // A member that matches no spec runs through the inner loop without effect, so extra members
      // are ignored, however often they occur.
      if (specs[i].name != name) continue;
      // Tested before the type: {"id":1,"id":"x"} reports the duplicate, not the string.
      if (out[i] != nullptr) return error_at("duplicate field `" + std::string(name) + "`", value);
      if (auto err = check_field(value, specs[i].type)) return err;
      out[i] = &value;
      break;
    }
  }
  // Runs in the order of the specs, not of the document: a sign-in payload holding only "user"
  // reports `id` as missing, not `password`.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (out[i] == nullptr && specs[i].type != FieldType::OptionalString) {
      return error_at("missing field `" + std::string(specs[i].name) + "`", payload);
    }
  }
  return std::nullopt;
}

// An absent field and an explicit null become the same nullopt; an empty string remains a value.
std::optional<std::string> optional_string(const json::Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return v->text;
}

// The payload of one message type, read from its (present) payload value.
Result<FromUi> read_payload(FromUiKind kind, const json::Value& payload) {
  using namespace from_ui;
  // Left uninitialised here; read() fills it before any case looks at it.
  Fields f;
  // The span refers to the braced list in the call, which lives until the end of the full
  // expression containing it. It must not be kept beyond read_fields.
  auto read = [&](std::initializer_list<FieldSpec> specs) {
    return read_fields(payload, std::span<const FieldSpec>(specs.begin(), specs.size()), f);
  };
  // A case breaks out of the switch only after setting this, and the return below the switch
  // dereferences it without a check.
  std::optional<Error> err;
  // Every case follows one pattern: read the specs, leave on error, then build the message from f.
  // The index in f is the position in the list, so reordering the specs means reordering the
  // f[...] uses as well.
  switch (kind) {
    case FromUiKind::TabNewWithUrl:
      if ((err = read({{"url", FieldType::String}}))) break;
      return FromUi(TabNewWithUrl{f[0]->text});
    case FromUiKind::TabClose:
      if ((err = read({{"id", FieldType::U64}}))) break;
      // Dereferenced without a test because check_field accepted the field only after as_u64 gave
      // a value. The spec's type and the accessor must therefore stay paired, U64 with as_u64 and
      // I64 with as_i64.
      return FromUi(TabClose{*f[0]->as_u64()});
    case FromUiKind::TabActivate:
      if ((err = read({{"id", FieldType::U64}}))) break;
      return FromUi(TabActivate{*f[0]->as_u64()});
    case FromUiKind::NavGo:
      if ((err = read({{"input", FieldType::String}}))) break;
      return FromUi(NavGo{f[0]->text});
    case FromUiKind::BookmarkBarRemove:
      if ((err = read({{"url", FieldType::String}}))) break;
      return FromUi(BookmarkBarRemove{f[0]->text});
    case FromUiKind::TabCycle:
      if ((err = read({{"backwards", FieldType::Bool}}))) break;
      return FromUi(TabCycle{f[0]->boolean});
    case FromUiKind::SettingsWrite:
      if ((err = read({{"key", FieldType::String}, {"value", FieldType::Any}}))) break;
      // The value's type is not checked here, so whoever handles the setting must do so. It is
      // passed on as a value, not as the pointer, since the document ends when parse_from_ui
      // returns.
      return FromUi(SettingsWrite{f[0]->text, *f[1]});
    case FromUiKind::ImportBookmarks:
      if ((err = read({{"source", FieldType::String}}))) break;
      return FromUi(ImportBookmarks{f[0]->text});
    case FromUiKind::ShortcutAdd:
      if ((err = read({{"url", FieldType::String},
                       {"title", FieldType::OptionalString},
                       {"keyword", FieldType::OptionalString}}))) {
        break;
      }
      // Only the url is certain to be there. f[1] and f[2] may be null pointers, which
      // optional_string handles; reading ->text from them directly would not.
      return FromUi(ShortcutAdd{f[0]->text, optional_string(f[1]), optional_string(f[2])});
    case FromUiKind::ShortcutRemove:
      // Shortcut and history ids are signed, tab and download ids unsigned. -1 is thus accepted
      // here but refused by "tab.close".
      if ((err = read({{"id", FieldType::I64}}))) break;
      return FromUi(ShortcutRemove{*f[0]->as_i64()});
    case FromUiKind::ShortcutOpenKeyword:
      if ((err = read({{"keyword", FieldType::String}}))) break;
      return FromUi(ShortcutOpenKeyword{f[0]->text});
    case FromUiKind::ChromeOverlay:
      if ((err = read({{"expanded", FieldType::Bool}}))) break;
      return FromUi(ChromeOverlay{f[0]->boolean});
    case FromUiKind::DownloadReveal:
      if ((err = read({{"id", FieldType::U64}}))) break;
      return FromUi(DownloadReveal{*f[0]->as_u64()});
    case FromUiKind::HistoryRemove:
      if ((err = read({{"id", FieldType::I64}}))) break;
      return FromUi(HistoryRemove{*f[0]->as_i64()});
    case FromUiKind::ReaderAvailable:
      if ((err = read({{"available", FieldType::Bool}}))) break;
      return FromUi(ReaderAvailable{f[0]->boolean});
    case FromUiKind::ReaderPref:
      if ((err = read({{"key", FieldType::String}, {"value", FieldType::Any}}))) break;
      return FromUi(ReaderPref{f[0]->text, *f[1]});
    case FromUiKind::DialogAnswer:
      if ((err = read({{"id", FieldType::U64},
                       {"accepted", FieldType::Bool},
                       {"suppress", FieldType::Bool},
                       {"text", FieldType::OptionalString}})))
        break;
      // {"id":3,"accepted":true,"suppress":false} is complete: f[3] stays null and text becomes
      // nullopt. Leaving out "suppress" is an error, as a Bool has no default.
      return FromUi(DialogAnswer{*f[0]->as_u64(), f[1]->boolean, f[2]->boolean, optional_string(f[3])});
    case FromUiKind::FindQuery:
      if ((err = read({{"text", FieldType::String}, {"backwards", FieldType::Bool}}))) break;
      return FromUi(FindQuery{f[0]->text, f[1]->boolean});
    case FromUiKind::FindNext:
      if ((err = read({{"backwards", FieldType::Bool}}))) break;
      return FromUi(FindNext{f[0]->boolean});
    case FromUiKind::ShieldSet:
      if ((err = read({{"site", FieldType::String}, {"on", FieldType::Bool}}))) break;
      return FromUi(ShieldSet{f[0]->text, f[1]->boolean});
    case FromUiKind::ShieldSiteRemove:
      if ((err = read({{"site", FieldType::String}}))) break;
      return FromUi(ShieldSiteRemove{f[0]->text});
    case FromUiKind::FiltersAdd:
      if ((err = read({{"url", FieldType::String}}))) break;
      return FromUi(FiltersAdd{f[0]->text});
    case FromUiKind::FiltersEnable:
      if ((err = read({{"url", FieldType::String}, {"enabled", FieldType::Bool}}))) break;
      return FromUi(FiltersEnable{f[0]->text, f[1]->boolean});
    case FromUiKind::FiltersUserRules:
      if ((err = read({{"text", FieldType::String}}))) break;
      return FromUi(FiltersUserRules{f[0]->text});
    case FromUiKind::CertificateProceed:
      if ((err = read({{"id", FieldType::U64}}))) break;
      return FromUi(CertificateProceed{*f[0]->as_u64()});
    case FromUiKind::SignInSubmit:
      if ((err = read({{"id", FieldType::U64}, {"user", FieldType::String}, {"password", FieldType::String}}))) break;
      return FromUi(SignInSubmit{*f[0]->as_u64(), f[1]->text, f[2]->text});
    case FromUiKind::ContextMenuChoose:
      if ((err = read({{"menu", FieldType::U64}, {"item", FieldType::String}}))) break;
      return FromUi(ContextMenuChoose{*f[0]->as_u64(), f[1]->text});
    case FromUiKind::ContextMenuClose:
      if ((err = read({{"menu", FieldType::U64}}))) break;
      return FromUi(ContextMenuClose{*f[0]->as_u64()});
    case FromUiKind::PermissionAnswer:
      if ((err = read({{"id", FieldType::U64}, {"allow", FieldType::Bool}, {"remember", FieldType::Bool}}))) break;
      return FromUi(PermissionAnswer{*f[0]->as_u64(), f[1]->boolean, f[2]->boolean});
    case FromUiKind::PermissionRemove:
      if ((err = read({{"origin", FieldType::String}, {"feature", FieldType::String}}))) break;
      return FromUi(PermissionRemove{f[0]->text, f[1]->text});
    // Reached when is_unit calls a kind non-unit but the switch has no case for it, so it shows
    // that the two lists have drifted apart.
    default: return error_at("internal: message without payload", payload);
  }
  return std::move(*err);
}

template <size_t... I>
FromUi make_unit(FromUiKind kind, std::index_sequence<I...>) {
  // Starts as the variant's first alternative and would remain so if no index matched.
  FromUi out;
  ((static_cast<size_t>(kind) == I ? (out = FromUi(std::in_place_index<I>), 0) : 0), ...);
  return out;
}

// Both directions depend on this: parse_from_ui uses it to refuse or demand a payload, to_json to
// leave it out. Kinds with fields are listed and the default is true, so a new kind with fields
// that is not added here would have its payload refused when read and dropped when written.
bool is_unit(FromUiKind kind) {
  switch (kind) {
    case FromUiKind::TabNewWithUrl:
    case FromUiKind::TabClose:
    case FromUiKind::TabActivate:
    case FromUiKind::NavGo:
    case FromUiKind::BookmarkBarRemove:
    case FromUiKind::TabCycle:
    case FromUiKind::SettingsWrite:
    case FromUiKind::ImportBookmarks:
    case FromUiKind::ShortcutAdd:
    case FromUiKind::ShortcutRemove:
    case FromUiKind::ShortcutOpenKeyword:
    case FromUiKind::ChromeOverlay:
    case FromUiKind::DownloadReveal:
    case FromUiKind::HistoryRemove:
    case FromUiKind::ReaderAvailable:
    case FromUiKind::ReaderPref:
    case FromUiKind::DialogAnswer:
    case FromUiKind::FindQuery:
    case FromUiKind::FindNext: return false;
    case FromUiKind::ShieldSet:
    case FromUiKind::ShieldSiteRemove: return false;
    case FromUiKind::FiltersAdd:
    case FromUiKind::FiltersEnable:
    case FromUiKind::FiltersUserRules:
    case FromUiKind::CertificateProceed:
    case FromUiKind::SignInSubmit: return false;
    case FromUiKind::ContextMenuChoose:
    case FromUiKind::ContextMenuClose: return false;
    case FromUiKind::PermissionAnswer:
    case FromUiKind::PermissionRemove: return false;
    default: return true;
  }
}

// Lists all known types in table order, so the text grows with kNames and is long for a single
// typo.
std::string unknown_variant_text(std::string_view name) {
  std::string s = "unknown variant " + json::quote(name) + ", expected one of ";
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (i) s += ", ";
    s += '`';
    s += kNames[i].type;
    s += '`';
  }
  return s;
}

}  // namespace

// The index is not checked, so kind must be a real enumerator, not a number cast from outside.
std::string_view from_ui_type_name(FromUiKind kind) { return kNames[static_cast<size_t>(kind)].type; }
std::string_view from_ui_variant_name(FromUiKind kind) { return kNames[static_cast<size_t>(kind)].variant; }

std::optional<FromUiKind> from_ui_kind_from_type_name(std::string_view type_name) {
  // The match is exact and case-sensitive. The position found is the kind, again because the table
  // follows the enum's order.
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i].type == type_name) return static_cast<FromUiKind>(i);
  }
  return std::nullopt;
}

// The JSON values are compared through their compact text: two are equal when they serialise to
// the same string, so white space in the source makes no difference.
bool from_ui::SettingsWrite::operator==(const SettingsWrite& o) const {
  return key == o.key && json::to_compact(value) == json::to_compact(o.value);
}

// Compares the value by its compact text, as SettingsWrite does.
bool from_ui::ReaderPref::operator==(const ReaderPref& o) const {
  return key == o.key && json::to_compact(value) == json::to_compact(o.value);
}

Result<FromUi> parse_from_ui(std::string_view text) {
  // The depth limit makes a deeply nested text fail with an error in the parser.
  auto doc = json::parse(text, json::ParseOptions{.max_depth = 127});
  if (!doc.ok()) return std::move(doc).error();
  const json::Value& env = *doc;
  if (!env.is_object()) {
    return error_at("invalid type: " + describe(env) + ", expected an object with \"type\" and \"payload\"", env);
  }
  const json::Value* type = nullptr;
  const json::Value* payload = nullptr;
  // Only collects pointers; nothing is interpreted until the loop ends, so "payload" may come
  // before "type". Other members are ignored, but a second "type" or "payload" is an error.
  for (const auto& [name, value] : env.members) {
    if (name == "type") {
      if (type) return error_at("duplicate field `type`", value);
      type = &value;
    } else if (name == "payload") {
      if (payload) return error_at("duplicate field `payload`", value);
      payload = &value;
    }
  }
  // From here the checks go from the outside in: the type is present, is a string and is known,
  // and only then is the payload looked at. A message with several faults reports the first of
  // these.
  if (!type) return error_at("missing field `type`", env);
  if (!type->is_string()) return error_at("invalid type: " + describe(*type) + ", expected variant identifier", *type);
  auto kind = from_ui_kind_from_type_name(type->text);
  if (!kind) return error_at(unknown_variant_text(type->text), *type);

  if (is_unit(*kind)) {
    // A kind without fields accepts a missing payload or null, but not an empty object:
    // {"type":"nav.back","payload":{}} is refused.
    if (payload && !payload->is_null()) {
      return error_at("invalid type: " + describe(*payload) +
                          ", expected unit variant FromUi::" + std::string(from_ui_variant_name(*kind)),
                      *payload);
    }
    return make_unit(*kind, std::make_index_sequence<kFromUiKindCount>());
  }
  // Only a payload left out altogether ends here. An explicit null goes on to read_fields and
  // gives "invalid type: null, expected a payload object".
  if (!payload) return error_at("missing field `payload`", env);
  return read_payload(*kind, *payload);
}

namespace {

// Writes one flat JSON object straight into the caller's string, which must outlive it. Each call
// adds a key and its value, and end() must come last.
struct Writer {
  std::string& out;
  // True until the first key, which opens the object with "{"; later keys put a comma instead.
  bool first = true;
  // Writes the separator, key and colon but no value, so exactly one value must be appended before
  // the next key.
  void key(std::string_view k) {
    out += first ? '{' : ',';
    first = false;
    json::append_quoted(out, k);
    out += ':';
  }
  void str(std::string_view k, std::string_view v) {
    key(k);
    json::append_quoted(out, v);
  }
  // Writes null for a missing value instead of skipping the key; optional_string reads that back
  // as nullopt.
  void opt_str(std::string_view k, const std::optional<std::string>& v) {
    key(k);
    if (v) {
      json::append_quoted(out, *v);
    } else {
      out += "null";
    }
  }
  void boolean(std::string_view k, bool v) {
    key(k);
    out += v ? "true" : "false";
  }
  void u64(std::string_view k, uint64_t v) {
    key(k);
    out += std::to_string(v);
  }
  void i64(std::string_view k, int64_t v) {
    key(k);
    out += std::to_string(v);
  }
  // With no key written the brace was never opened, so the whole "{}" is written here.
  void end() { out += first ? "{}" : "}"; }
};

}  // namespace

// The counterpart of parse_from_ui. TabClose with id 7 becomes
// {"type":"tab.close","payload":{"id":7}}: the envelope is opened here, the Writer adds the inner
// object, and the last brace closes the envelope.
std::string to_json(const FromUi& msg) {
  using namespace from_ui;
  std::string out = "{\"type\":";
  json::append_quoted(out, from_ui_type_name(kind_of(msg)));
  // Unit kinds end here with only the type, a form parse_from_ui accepts. The visitor below
  // therefore needs no branch for them.
  if (is_unit(kind_of(msg))) {
    out += '}';
    return out;
  }
  out += ",\"payload\":";
  Writer w{out};
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // The chain has to be `if constexpr`: the lambda is compiled for every alternative, and a
        // plain if would fail on types without the named member. Types with the same single field
        // share a branch. The key strings must equal the spec names in read_payload. No branch at
        // the end catches a forgotten type, which would be written with the payload {}.
        if constexpr (std::is_same_v<T, TabNewWithUrl> || std::is_same_v<T, BookmarkBarRemove>) {
          w.str("url", m.url);
        } else if constexpr (std::is_same_v<T, TabClose> || std::is_same_v<T, TabActivate> ||
                             std::is_same_v<T, DownloadReveal>) {
          w.u64("id", m.id);
        } else if constexpr (std::is_same_v<T, ShortcutRemove> || std::is_same_v<T, HistoryRemove>) {
          w.i64("id", m.id);
        } else if constexpr (std::is_same_v<T, NavGo>) {
          w.str("input", m.input);
        } else if constexpr (std::is_same_v<T, TabCycle>) {
          w.boolean("backwards", m.backwards);
        } else if constexpr (std::is_same_v<T, ChromeOverlay>) {
          w.boolean("expanded", m.expanded);
        } else if constexpr (std::is_same_v<T, ReaderAvailable>) {
          w.boolean("available", m.available);
        } else if constexpr (std::is_same_v<T, SettingsWrite> || std::is_same_v<T, ReaderPref>) {
          w.str("key", m.key);
          // The Writer has no method for arbitrary JSON, so the key is written alone and
          // write_compact appends the value to the same string.
          w.key("value");
          json::write_compact(out, m.value);
        } else if constexpr (std::is_same_v<T, ImportBookmarks>) {
          w.str("source", m.source);
        } else if constexpr (std::is_same_v<T, ShortcutAdd>) {
          w.str("url", m.url);
          w.opt_str("title", m.title);
          w.opt_str("keyword", m.keyword);
        } else if constexpr (std::is_same_v<T, ShortcutOpenKeyword>) {
          w.str("keyword", m.keyword);
        } else if constexpr (std::is_same_v<T, DialogAnswer>) {
          w.u64("id", m.id);
          w.boolean("accepted", m.accepted);
          w.boolean("suppress", m.suppress);
          // Always written, as null when there is no text, so the output has all four keys.
          w.opt_str("text", m.text);
        } else if constexpr (std::is_same_v<T, FindQuery>) {
          w.str("text", m.text);
          w.boolean("backwards", m.backwards);
        } else if constexpr (std::is_same_v<T, FindNext>) {
          w.boolean("backwards", m.backwards);
        } else if constexpr (std::is_same_v<T, ShieldSet>) {
          w.str("site", m.site);
          w.boolean("on", m.on);
        } else if constexpr (std::is_same_v<T, ShieldSiteRemove>) {
          w.str("site", m.site);
        } else if constexpr (std::is_same_v<T, FiltersAdd>) {
          w.str("url", m.url);
        } else if constexpr (std::is_same_v<T, FiltersEnable>) {
          w.str("url", m.url);
          w.boolean("enabled", m.enabled);
        } else if constexpr (std::is_same_v<T, FiltersUserRules>) {
          w.str("text", m.text);
        } else if constexpr (std::is_same_v<T, CertificateProceed>) {
          w.u64("id", m.id);
        } else if constexpr (std::is_same_v<T, SignInSubmit>) {
          w.u64("id", m.id);
          w.str("user", m.user);
          w.str("password", m.password);
        } else if constexpr (std::is_same_v<T, ContextMenuChoose>) {
          w.u64("menu", m.menu);
          w.str("item", m.item);
        } else if constexpr (std::is_same_v<T, ContextMenuClose>) {
          w.u64("menu", m.menu);
        } else if constexpr (std::is_same_v<T, PermissionAnswer>) {
          w.u64("id", m.id);
          w.boolean("allow", m.allow);
          w.boolean("remember", m.remember);
        } else if constexpr (std::is_same_v<T, PermissionRemove>) {
          w.str("origin", m.origin);
          w.str("feature", m.feature);
        }
      },
      msg);
  // Closes the payload object; the brace after it closes the envelope.
  w.end();
  out += '}';
  return out;
}

}  // namespace velko::protocol
