/*
 * Turns the cosmetic engine's rules into document scripts and reports, for each accepted
 * navigation, which scripts to add, replace or remove. on_navigation first compares the engine and
 * switch with those behind the scripts in force, then builds the data for the one host through
 * host_data and host_part. set_host records the outcome in hosts_ and emits a change only when the
 * source differs. hosts_ mirrors what the caller has been told, so the returned changes have to be
 * applied, and in their order.
 */
#include "shell/element_hiding.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_blocker");

// The parts' cache is cleared rather than grown past this many hosts.
constexpr size_t kMaxCachedParts = 2048;

std::string header(std::string_view match) {
  std::string h = "// ==UserScript==\n// @match ";
  h += match;
  h += "\n// ==/UserScript==\n";
  return h;
}

// The runtime text precedes the call because the call goes through window.__velkoHiding. The
// result is one script holding all three kinds of generic rule: eager, keyed and scoped.
std::string generic_source(const std::string& runtime, const blocker::CosmeticEngine& engine) {
  std::string s = header("*://*/*");
  s += runtime;
  const GenericHiding split = split_generic_css(engine.generic_css());
  s += "\nwindow.__velkoHiding.generic({\"css\":";
  json::append_quoted(s, split.eager_css);
  // Handed over as text: JSON.parse reads a large table much faster than the same table
  // written as a script literal.
  s += ",\"keyed\":JSON.parse(";
  // The table is JSON already; quoting it again makes it a string literal, so {".ad":"x"} travels
  // as "{\".ad\":\"x\"}" and JSON.parse undoes one layer.
  json::append_quoted(s, split.keyed_json);
  s += ")";
  s += ",\"scoped\":[";
  bool first = true;
  for (std::string_view sel : engine.scoped_generic()) {
    if (!first) s += ',';
    first = false;
    json::append_quoted(s, sel);
  }
  s += "]});\n";
  return s;
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string_view leading_token(std::string_view selector) {
  // A lone "." or "#" is too short to name anything.
  if (selector.size() < 2 || (selector[0] != '.' && selector[0] != '#')) return {};
  // A selector list names elements that need not carry the first part's token.
  if (selector.find(',') != std::string_view::npos) return {};
  // Example: ".ad-box > a" stops at the space, index 7, and gives ".ad-box"; ".a\:b" stops at the
  // backslash, which is not in the set below, and gives nothing.
  size_t end = 1;
  while (end < selector.size() && token_char(selector[end])) ++end;
  if (end == 1) return {};
  // What may follow: the end, a further condition on the same element, or a combinator
  // that walks from it. An escape or any other character keeps the selector eager.
  if (end < selector.size() && std::string_view(" >+~.#:[").find(selector[end]) == std::string_view::npos) return {};
  return selector.substr(0, end);
}

GenericHiding split_generic_css(std::string_view css) {
  static constexpr std::string_view kRuleEnd = "{display:none!important}\n";
  GenericHiding out;
  // The keys are views into `css`, so they hold only while the caller's sheet lives. Being
  // ordered, the map gives the same JSON for the same sheet, and rules under one key keep their
  // sheet order.
  std::map<std::string_view, std::string> keyed;
  size_t pos = 0;
  while (pos < css.size()) {
    size_t end = css.find(kRuleEnd, pos);
    if (end == std::string_view::npos) {
      // Not a sheet of this shape: all of it applies at once.
      out.eager_css.append(css.substr(pos));
      break;
    }
    // For ".ad{display:none!important}\n" the selector is ".ad", while the rule is the whole text
    // with its line end, ready to append.
    const std::string_view selector = css.substr(pos, end - pos);
    const std::string_view rule = css.substr(pos, end + kRuleEnd.size() - pos);
    const std::string_view token = leading_token(selector);
    if (token.empty()) {
      out.eager_css.append(rule);
    } else {
      keyed[token].append(rule);
    }
    pos = end + kRuleEnd.size();
  }
  // Without keyed rules this ends as "{}", which JSON.parse still accepts.
  out.keyed_json = "{";
  bool first = true;
  for (const auto& [token, rules] : keyed) {
    if (!first) out.keyed_json += ',';
    first = false;
    json::append_quoted(out.keyed_json, token);
    out.keyed_json += ':';
    json::append_quoted(out.keyed_json, rules);
  }
  out.keyed_json += '}';
  return out;
}

// Upper case fails, so callers lower the host first. ':' and '[' fail too, which leaves IPv6
// literals without a host script, and '*' or '/' cannot alter the match pattern.
bool plain_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

// A `max_hosts` of 0 becomes 1; otherwise set_host would look for the oldest entry of an empty map
// and dereference its end.
ElementHiding::ElementHiding(std::shared_ptr<const blocker::AdblockEngine> blocker,
                             std::shared_ptr<const ShieldExemptions> exemptions, std::string runtime, size_t max_hosts)
    : blocker_(std::move(blocker)),
      exemptions_(std::move(exemptions)),
      runtime_(std::move(runtime)),
      max_hosts_(std::max<size_t>(max_hosts, 1)) {}

std::vector<DocumentScript> ElementHiding::on_navigation(std::string_view url, bool main_frame,
                                                         std::string_view top_url) {
  std::vector<DocumentScript> changes;
  std::shared_ptr<const blocker::CosmeticEngine> engine = blocker_ ? blocker_->cosmetic() : nullptr;
  const bool on = engine && blocker_->is_enabled();
  // Engines are compared by address. engine_ keeps the old one alive, so a new engine cannot turn
  // up at the same address and pass for it.
  if (engine != engine_ || on != on_) {
    // Another engine, or the switch moved: every script goes, and the generic one comes
    // back from the engine in force.
    for (const auto& [host, script] : hosts_) changes.push_back({std::string(kHostScriptPrefix) + host, "", true});
    hosts_.clear();
    parts_.clear();
    // Read before on_ is overwritten: the generic script needs removing only if it was in force. A
    // first call with hiding off therefore reports nothing.
    const bool had_generic = on_;
    engine_ = engine;
    on_ = on;
    if (on || had_generic)
      changes.push_back({std::string(kGenericScript), on ? generic_source(runtime_, *engine) : std::string(), false});
  }
  if (!on) return changes;

  blocker::UrlParts u = blocker::split_url(url);
  if (!u.ok || (u.scheme != "http" && u.scheme != "https")) return changes;
  std::string host(u.host);
  std::transform(host.begin(), host.end(), host.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
  if (!plain_host(host)) return changes;

  // Protection switched off for the page's site: its documents get no hiding, and the
  // frames of its pages are left as the page is.
  auto site = protection_site(main_frame ? url : top_url);
  const bool exempt = site && exemptions_ && exemptions_->contains(*site);
  // Scripts belong to a host, not to a page: an "off" script written for a frame's host would also
  // switch hiding off where that host appears under other sites.
  if (exempt && !main_frame) return changes;
  std::string data = exempt ? std::string("{\"off\":true}") : host_data(url, host);
  std::string source;
  if (!data.empty()) {
    source = header("*://" + host + "/*");
    source += runtime_;
    source += "\nwindow.__velkoHiding.site(";
    source += data;
    source += ");\n";
  }
  set_host(host, std::move(source), changes);
  return changes;
}

// Exceptions depend on the full address and are asked for each time; only the host's part is
// cached. Two pages of one host can thus give different data, and the later navigation replaces
// the script. With `generichide` and no own selectors the result is {"generic":false}.
std::string ElementHiding::host_data(std::string_view url, const std::string& host) {
  blocker::DocumentExceptions ex = engine_->document_exceptions(url);
  if (ex.elemhide) return "{\"off\":true}";
  const std::string& part = host_part(host);
  if (!ex.generichide && part.empty()) return "";
  std::string data = ex.generichide ? "{\"generic\":false" : "{\"generic\":true";
  if (!part.empty()) {
    data += ',';
    data += part;
  }
  data += '}';
  return data;
}

// The reference points into parts_ and holds until the cache is next cleared. Clearing happens
// before the insertion, so it cannot hit the entry being returned. Empty parts are stored as well,
// which spares asking the engine again for hosts without rules.
const std::string& ElementHiding::host_part(const std::string& host) {
  if (auto it = parts_.find(host); it != parts_.end()) return it->second;
  if (parts_.size() >= kMaxCachedParts) parts_.clear();
  blocker::HostHiding hh = engine_->host_hiding(host);
  std::string part;
  if (!hh.selectors.empty()) {
    part += "\"css\":";
    json::append_quoted(part, blocker::hiding_css(hh.selectors));
  }
  if (!hh.scoped_off.empty()) {
    if (!part.empty()) part += ',';
    part += "\"excluded\":[";
    for (size_t i = 0; i < hh.scoped_off.size(); ++i) {
      if (i) part += ',';
      part += std::to_string(hh.scoped_off[i]);
    }
    part += ']';
  }
  return parts_.emplace(host, std::move(part)).first->second;
}

void ElementHiding::set_host(const std::string& host, std::string source, std::vector<DocumentScript>& changes) {
  const std::string name = std::string(kHostScriptPrefix) + host;
  auto it = hosts_.find(host);
  if (it != hosts_.end()) {
    it->second.used = ++clock_;
    // The use was already noted above, so an unchanged script still moves away from eviction
    // without bothering the caller.
    if (it->second.source == source) return;
    if (source.empty()) {
      hosts_.erase(it);
    } else {
      it->second.source = source;
    }
    changes.push_back({name, std::move(source), true});
    return;
  }
  if (source.empty()) return;
  // Room is made before inserting, so the cap is not exceeded: at 64 hosts, a 65th yields a
  // removal followed by an addition.
  if (hosts_.size() >= max_hosts_) {
    auto oldest = std::min_element(hosts_.begin(), hosts_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    changes.push_back({std::string(kHostScriptPrefix) + oldest->first, "", true});
    hosts_.erase(oldest);
  }
  // The source is copied here because the next line moves it away; the order of the two matters.
  hosts_.emplace(host, HostScript{source, ++clock_});
  changes.push_back({name, std::move(source), true});
  kLog.trace("Elemrejtés a gazdagépre", {{"host", host}});
}

std::vector<std::string> ElementHiding::host_scripts() const {
  std::vector<std::pair<uint64_t, std::string>> by_use;
  for (const auto& [host, script] : hosts_) by_use.emplace_back(script.used, std::string(kHostScriptPrefix) + host);
  std::sort(by_use.begin(), by_use.end());
  std::vector<std::string> out;
  for (auto& [used, name] : by_use) out.push_back(std::move(name));
  return out;
}

}  // namespace velko
