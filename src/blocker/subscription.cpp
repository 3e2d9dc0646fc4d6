/*
 * Handles the text side of filter list subscriptions: which lists are configured, whether a
 * downloaded body is plausibly a list, and when it is due again. The configuration is parsed
 * strictly, so one bad entry rejects it whole, while the saved state of a list is read leniently
 * and falls back field by field. Line scanning is shared by the expiry lookup and the rule count,
 * and the rule count in turn decides whether a body is accepted. The functions do no network or
 * file access and keep no state between calls.
 */
#include "blocker/subscription.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/json.h"
#include "base/text.h"

namespace velko::blocker {

namespace {

// The lines of a text, each without its line feed and one carriage return before it.
template <typename F>
void each_line(std::string_view text, F&& f) {
  // A final line without a line feed is still visited, and a trailing line feed adds no empty line
  // after it. The callback returns false to stop early.
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
  }
}

// Cosmetic rules count as rules here; blank lines, "!" comments and bracketed headers such as
// "[Adblock]" do not.
bool is_rule_line(std::string_view line) {
  line = trim_ascii(line);
  return !line.empty() && line.front() != '!' && !(line.front() == '[' && line.back() == ']');
}

}  // namespace

FilterListConfig default_filter_lists() {
  return {{Subscription{std::string(kEasyListUrl), true}, Subscription{std::string(kEasyPrivacyUrl), true}}};
}

bool valid_list_url(std::string_view url) {
  if (url.size() > 2048 || !starts_with_ascii_ci(url, "https://")) return false;
  std::string_view rest = url.substr(8);
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

Result<FilterListConfig> parse_filter_lists(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return Error("a filter_lists.json nem objektum");
  const json::Value* lists = doc->find("lists");
  if (!lists || !lists->is_array()) return Error("a filter_lists.json \"lists\" tagja hiányzik vagy nem tömb");
  FilterListConfig out;
  for (const json::Value& item : lists->items) {
    const json::Value* url = item.is_object() ? item.find("url") : nullptr;
    // A non-object item leaves `url` null and returns here, so the lookup of "enabled" below
    // always works on an object.
    if (!url || !url->is_string() || !valid_list_url(url->text))
      return Error("érvénytelen listacím a filter_lists.json-ban");
    const json::Value* enabled = item.find("enabled");
    if (enabled && !enabled->is_bool()) return Error("az \"enabled\" nem logikai érték");
    // Duplicates are compared byte for byte, so two spellings of one address that differ in case
    // both pass.
    for (const Subscription& s : out.lists)
      if (s.url == url->text) return Error("ismétlődő listacím: " + url->text);
    out.lists.push_back(Subscription{url->text, enabled ? enabled->boolean : true});
  }
  return out;
}

std::string filter_lists_to_json(const FilterListConfig& config) {
  std::string out = "{\n  \"lists\": [";
  for (size_t i = 0; i < config.lists.size(); ++i) {
    out += i ? ",\n    " : "\n    ";
    out += "{\"url\": " + json::quote(config.lists[i].url) +
           ", \"enabled\": " + (config.lists[i].enabled ? "true" : "false") + "}";
  }
  // An empty configuration closes the bracket on the same line, giving "lists": [], which
  // parse_filter_lists reads back as no lists.
  out += config.lists.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::chrono::seconds list_expiry(std::string_view text) {
  std::chrono::seconds found = kDefaultListExpiry;
  int n = 0;
  each_line(text, [&](std::string_view line) {
    if (++n > 50) return false;
    line = trim_ascii(line);
    if (line.empty() || line.front() != '!') return true;
    line = trim_ascii(line.substr(1));
    constexpr std::string_view kKey = "expires:";
    if (!starts_with_ascii_ci(line, kKey)) return true;
    line = trim_ascii(line.substr(kKey.size()));
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The first "expires:" line settles the search: if its number is missing or zero, the default
    // is kept and later lines are not tried.
    if (ec != std::errc() || value == 0) return false;
    std::string_view unit = trim_ascii(line.substr(static_cast<size_t>(end - line.data())));
    uint64_t secs = 0;
    // A prefix test accepts both "day" and "days", and ignores text after the unit: "4 days
    // (update)" gives 345600 seconds.
    if (starts_with_ascii_ci(unit, "day")) {
      secs = value * 86400;
    } else if (starts_with_ascii_ci(unit, "hour")) {
      secs = value * 3600;
    } else {
      return false;
    }
    // Keeps the result between one hour and 30 days: "45 days" is 3888000 seconds and becomes
    // 2592000.
    secs = std::clamp<uint64_t>(secs, 3600, 30 * 86400);
    found = std::chrono::seconds(static_cast<int64_t>(secs));
    return false;
  });
  return found;
}

Status check_list_text(std::string_view body) {
  std::string_view head = trim_unicode(body.substr(0, 4096));
  // Only the first 4096 bytes are trimmed and inspected for the opening character, so a body
  // starting with that much whitespace counts as empty. The emptiness test must precede the
  // front() calls.
  if (head.empty()) return Error("üres válasz");
  if (body.find('\0') != std::string_view::npos) return Error("bináris tartalom");
  if (head.front() == '<') return Error("HTML- vagy XML-dokumentum, nem szűrőlista");
  if (head.front() == '{') return Error("JSON-dokumentum, nem szűrőlista");
  if (count_rules(body) == 0) return Error("nincs benne szabály");
  return {};
}

size_t count_rules(std::string_view text) {
  size_t n = 0;
  each_line(text, [&](std::string_view line) {
    n += is_rule_line(line);
    return true;
  });
  return n;
}

// Fails only on broken JSON or a non-object. A member that is absent or of the wrong type keeps
// its ListState default.
Result<ListState> parse_list_state(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return Error("a lista állapota nem objektum");
  ListState s;
  auto text = [&](std::string_view key, std::string& out) {
    if (const json::Value* v = doc->find(key); v && v->is_string()) out = v->text;
  };
  auto i64 = [&](std::string_view key, int64_t& out) {
    if (const json::Value* v = doc->find(key); v && v->is_number())
      if (auto n = v->as_i64()) out = *n;
  };
  auto u64 = [&](std::string_view key, uint64_t& out) {
    if (const json::Value* v = doc->find(key); v && v->is_number())
      if (auto n = v->as_u64()) out = *n;
  };
  text("etag", s.etag);
  text("last_modified", s.last_modified);
  i64("fetched_at", s.fetched_at);
  i64("checked_at", s.checked_at);
  i64("expires_secs", s.expires_secs);
  u64("rules", s.rules);
  // Hashes are written as text: JSON readers elsewhere lose 64-bit integers.
  if (const json::Value* v = doc->find("text_hash"); v && v->is_string()) {
    uint64_t h = 0;
    auto [end, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), h, 16);
    // The whole text must be hexadecimal and fit 64 bits; otherwise the default hash stays, not a
    // partly read one.
    if (ec == std::errc() && end == v->text.data() + v->text.size()) s.text_hash = h;
  }
  text("error", s.error);
  s.expires_secs = std::clamp<int64_t>(s.expires_secs, 3600, 30 * 86400);
  return s;
}

std::string list_state_to_json(const ListState& s) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(s.text_hash));
  return "{\"etag\":" + json::quote(s.etag) + ",\"last_modified\":" + json::quote(s.last_modified) +
         ",\"fetched_at\":" + std::to_string(s.fetched_at) + ",\"checked_at\":" + std::to_string(s.checked_at) +
         ",\"expires_secs\":" + std::to_string(s.expires_secs) + ",\"rules\":" + std::to_string(s.rules) +
         ",\"text_hash\":" + json::quote(hash) + ",\"error\":" + json::quote(s.error) + "}\n";
}

// A list never fetched is due at 0, that is at once. After an error the retry delay can only
// postpone that: fetched at 1000 with expiry 3600 is due at 4600, but a failed check at 5000 with
// retry 600 moves it to 5600.
int64_t list_due_at(const ListState& s, std::chrono::seconds retry) {
  int64_t due = s.fetched_at ? s.fetched_at + s.expires_secs : 0;
  if (!s.error.empty()) due = std::max(due, s.checked_at + static_cast<int64_t>(retry.count()));
  return due;
}

uint64_t content_hash(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  // The cast keeps bytes above 0x7f from being sign-extended, and the product wraps modulo 2^64.
  // list_cache_name builds on this value, so changing the arithmetic changes every cache name.
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string list_cache_name(std::string_view url) {
  // Sixteen zero-padded hex digits plus the terminator, so names have a fixed length and no
  // characters from the URL itself.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(content_hash(url)));
  return out;
}

}  // namespace velko::blocker
