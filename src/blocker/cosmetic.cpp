/*
 * Turns element-hiding rules from filter lists into lookup tables and answers which selectors to
 * hide on a page. build sorts the rules into three groups: selectors that hold everywhere go into
 * one shared style sheet, those tied to sites are keyed by domain hash, and generic ones that some
 * site excepts or excludes are tested per host. for_document first asks two small FilterEngines
 * whether the page is exempt, then host_hiding compares the hashes of the host and its parents
 * with the keys. save writes the tables and load checks them; index must run once build or load
 * has filled them.
 */
#include "blocker/cosmetic.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "blocker/byte_io.h"
#include "url/idna.h"

namespace velko::blocker {

namespace {

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Domains hashed from their last character back (one backward pass over a host gives
// the host and all its parents).
constexpr uint64_t kFnv64 = 14695981039346656037ull;
constexpr uint64_t step(uint64_t h, char c) { return (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull; }
uint64_t domain_hash(std::string_view s) {
  uint64_t h = kFnv64;
  for (size_t i = s.size(); i-- > 0;) h = step(h, s[i]);
  return h;
}
// Hashes of the host and each parent domain, at most `cap`.
size_t suffix_hashes(std::string_view host, uint64_t* out, size_t cap) {
  size_t n = 0;
  uint64_t h = kFnv64;
  for (size_t i = host.size(); i-- > 0 && n < cap;) {
    h = step(h, host[i]);
    // A label starts here, so h now covers a whole domain. For "a.b.com" this stores "com",
    // "b.com" and "a.b.com", shortest first; once cap is reached, the longest are left out.
    if (i == 0 || host[i - 1] == '.') out[n++] = h;
  }
  return n;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

enum : uint32_t { kNegated = 1, kEntity = 2 };

struct Dom {
  uint64_t hash;
  uint32_t flags;
  // Takes the place of four bytes of tail padding, so that save, which writes the struct as raw
  // memory, has a set value there.
  uint32_t unused;
};
struct CRule {
  uint32_t sel;  // into the selector table
  uint32_t dom_off, dom_len;
};
struct Sel {
  uint32_t off, len;
};
struct Key {
  uint64_t key;  // hash of a domain, or of the name of a "name.*" entry
  uint32_t rule;
  uint32_t entity;  // 1: the key is an entity name
  // entity is left out of the order, so domain and entity keys with equal hashes lie together and
  // each_keyed tells them apart.
  bool operator<(const Key& o) const { return key != o.key ? key < o.key : rule < o.rule; }
};

// Operators and pseudo-classes that Chromium 102 does not know, or that ad-block lists use
// with a meaning of their own.
constexpr std::string_view kUnsupported[] = {
    ":has(",          ":has-text(",     ":-abp-",         ":xpath(",         ":upward(",          ":matches-css",
    ":matches-path(", ":matches-attr(", ":matches-prop(", ":matches-media(", ":min-text-length(", ":nth-ancestor(",
    ":remove(",       ":remove-attr(",  ":remove-class(", ":style(",         ":watch-attr(",      ":others(",
    ":if(",           ":if-not(",       ":contains(",     ":-ext-",          ":properties(",
};

enum class Kind { NotCosmetic, Hide, Exception, Unsupported };

// Splits "domains##selector" / "domains#@#selector"; other "#...#" forms are unsupported.
Kind split_rule(std::string_view l, std::string_view& domains, std::string_view& selector) {
  // The first marker from the left decides. In "a.com###id" the "#" at 5 is followed by another,
  // so the domains are "a.com" and the selector is "#id".
  for (size_t p = l.find('#'); p != std::string_view::npos; p = l.find('#', p + 1)) {
    std::string_view rest = l.substr(p + 1);
    size_t mark = 0;
    Kind kind;
    if (rest.starts_with("#")) {
      mark = 1;
      kind = Kind::Hide;
    } else if (rest.starts_with("@#")) {
      mark = 2;
      kind = Kind::Exception;
    } else if (rest.starts_with("?#") || rest.starts_with("$#") || rest.starts_with("%#") || rest.starts_with("@?#") ||
               rest.starts_with("@$#") || rest.starts_with("@%#")) {
      return Kind::Unsupported;
    } else {
      continue;
    }
    domains = l.substr(0, p);
    selector = trim(rest.substr(mark));
    // A "#" inside a network rule's pattern ("||a.com/#ad##") is rare; domains never hold
    // "/" or "|" or "$".
    if (domains.find_first_of("/|$^") != std::string_view::npos) return Kind::NotCosmetic;
    return kind;
  }
  // Reached only when no "#" marker was found, so "$$" inside a selector does not make a hiding
  // rule unsupported.
  if (l.find("$$") != std::string_view::npos || l.find("$@$") != std::string_view::npos) return Kind::Unsupported;
  return Kind::NotCosmetic;
}

enum class SelOk { Ok, Unsupported, Invalid };

SelOk check_selector(std::string_view s) {
  if (s.empty()) return SelOk::Invalid;
  // Tested before the braces below, so a "+js(" rule with braces in its arguments counts as
  // unsupported and not as invalid.
  if (s.starts_with("+js(") || s.starts_with("^") || s.starts_with("%%")) return SelOk::Unsupported;
  // Braces, a comment opener or a back-slash at the end would let a rule break out of its
  // own block in the style sheet.
  if (s.find_first_of("{}") != std::string_view::npos || s.find("/*") != std::string_view::npos || s.back() == '\\' ||
      s.find('\n') != std::string_view::npos)
    return SelOk::Invalid;
  std::string low(s);
  for (char& c : low) c = lower(c);
  // Searched in the lower-case copy, so the entries must be lower case. One without "(" also
  // catches longer names: ":matches-css" finds ":matches-css-before(" too.
  for (std::string_view op : kUnsupported)
    if (low.find(op) != std::string::npos) return SelOk::Unsupported;
  // A rule that styles instead of hiding ("sel:style(...)" is above; uBO's " !important"
  // tail and the like are not selectors).
  if (low.find(" !important") != std::string::npos) return SelOk::Unsupported;
  return SelOk::Ok;
}

bool ascii_lower(std::string_view d, std::string& out) {
  if (std::all_of(d.begin(), d.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(d);
    for (char& c : out) c = lower(c);
    return true;
  }
  // A name outside ASCII is hashed in its IDNA form, so a rule for it matches hosts written that
  // way. One that cannot be converted makes the whole rule invalid.
  auto a = url::idna_to_ascii(d);
  if (!a) return false;
  out = *a;
  return true;
}

// The domain entries of a rule; false when one cannot be read.
bool parse_domains(std::string_view list, std::vector<Dom>& out) {
  std::string ascii;
  while (true) {
    size_t comma = list.find(',');
    std::string_view d = trim(list.substr(0, comma));
    // Empty entries are skipped, so an empty list returns true with nothing added, which makes the
    // rule generic.
    if (!d.empty()) {
      uint32_t flags = 0;
      if (d.front() == '~') {
        flags |= kNegated;
        d.remove_prefix(1);
      }
      if (d.size() > 2 && d.substr(d.size() - 2) == ".*") {
        flags |= kEntity;
        d.remove_suffix(2);
      }
      // Entries read before a failure stay in out; build cuts them off again.
      if (d.empty() || d.front() == '/' || d.find_first_of("*/ ") != std::string_view::npos) return false;
      if (!ascii_lower(d, ascii)) return false;
      // "~shop.*" arrives here as the hash of "shop" with both flags set, 3.
      out.push_back(Dom{domain_hash(ascii), flags, 0});
    }
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

struct CosmeticEngine::Tables {
  // The selector texts end to end. The other tables refer to it and to each other by offset and
  // index, not by pointer, so they can be written out and read back as they are.
  std::string pool;
  std::vector<Sel> sels;
  std::vector<Dom> doms;
  std::vector<CRule> rules;              // hides and exceptions alike
  std::vector<Key> hide_keys;            // site hides by their positive domains, sorted
  std::vector<Key> exc_keys;             // site exceptions by their positive domains, sorted
  std::vector<uint32_t> scoped_generic;  // generic hides some site excepts or excludes
  std::vector<uint32_t> exc_negated;     // exceptions with only negated domains

  std::string_view sel(uint32_t i) const { return std::string_view(pool).substr(sels[i].off, sels[i].len); }
};

namespace {

// The host as the tables see it: its suffix hashes and, computed once, its entity hashes.
struct HostKeys {
  uint64_t sfx[64];
  size_t nsfx = 0;
  uint64_t ent[64];
  size_t nent = 0;
  explicit HostKeys(std::string_view host) {
    nsfx = suffix_hashes(host, sfx, 64);
    std::string_view name = name_before_public_suffix(host);
    if (!name.empty()) nent = suffix_hashes(name, ent, 64);
  }
  bool hit(const Dom& d) const {
    const uint64_t* a = (d.flags & kEntity) ? ent : sfx;
    size_t n = (d.flags & kEntity) ? nent : nsfx;
    for (size_t i = 0; i < n; ++i)
      if (a[i] == d.hash) return true;
    return false;
  }
};

// A rule found under one of its domains holds unless a negated domain of it matches more
// closely (written "a.com,~b.a.com"); a rule with only negated domains holds unless one
// matches.
bool rule_holds(const CosmeticEngine::Tables& t, const CRule& r, const HostKeys& h) {
  bool positive = false, positive_hit = false;
  for (uint32_t i = r.dom_off; i < r.dom_off + r.dom_len; ++i) {
    const Dom& d = t.doms[i];
    bool hit = h.hit(d);
    if (d.flags & kNegated) {
      // One negated hit settles the rule, wherever it stands in the list: "a.com,~b.a.com" holds
      // on "a.com" but not on "x.b.a.com", whose suffixes include "b.a.com".
      if (hit) return false;
    } else {
      positive = true;
      positive_hit = positive_hit || hit;
    }
  }
  return !positive || positive_hit;
}

template <typename F>
void each_keyed(const std::vector<Key>& keys, const HostKeys& h, F&& f) {
  auto visit = [&](uint64_t k, uint32_t entity) {
    // Rule 0 is the smallest, so the search lands on the first key with this hash. A rule is
    // visited more than once when several of its domains match, so callers must cope with
    // duplicates.
    auto it = std::lower_bound(keys.begin(), keys.end(), Key{k, 0, 0});
    for (; it != keys.end() && it->key == k; ++it)
      if (it->entity == entity) f(it->rule);
  };
  for (size_t i = 0; i < h.nsfx; ++i) visit(h.sfx[i], 0);
  for (size_t i = 0; i < h.nent; ++i) visit(h.ent[i], 1);
}

}  // namespace

CosmeticEngine::CosmeticEngine() : t_(std::make_unique<Tables>()) {}
// Defined here because std::unique_ptr needs the full Tables type to delete it.
CosmeticEngine::~CosmeticEngine() = default;

std::string hiding_css(std::span<const std::string_view> selectors) {
  std::string css;
  for (std::string_view s : selectors) {
    css += s;
    // Each selector gets a block of its own: in a joined list, one selector the browser cannot
    // parse would void the whole rule.
    css += "{display:none!important}\n";
  }
  return css;
}

std::unique_ptr<const CosmeticEngine> CosmeticEngine::build(std::span<const std::string_view> lines,
                                                            CosmeticStats* out) {
  std::unique_ptr<CosmeticEngine> e(new CosmeticEngine());
  Tables& t = *e->t_;
  CosmeticStats& st = e->stats_;
  // The keys are views into the text of lines, which must stay alive during the build; the pool
  // takes its own copy of them further down.
  std::unordered_map<std::string_view, uint32_t> sel_ids;
  auto sel_id = [&](std::string_view s) {
    auto [it, fresh] = sel_ids.try_emplace(s, static_cast<uint32_t>(t.sels.size()));
    if (fresh) t.sels.push_back(Sel{0, static_cast<uint32_t>(s.size())});
    return it->second;
  };
  struct Parsed {
    bool exception;
    uint32_t sel;
    uint32_t dom_off, dom_len;
  };
  // Rules wait here until all lines are read, since an exception may come after the hide it
  // affects.
  std::vector<Parsed> parsed;
  std::vector<std::string> generichide, elemhide;
  std::vector<Dom> doms;

  for (std::string_view raw : lines) {
    std::string_view l = trim(raw);
    if (l.empty() || l.front() == '!' || (l.front() == '[' && l.back() == ']')) continue;
    std::string_view domains, selector;
    Kind k = split_rule(l, domains, selector);
    if (k == Kind::NotCosmetic) {
      // `@@...$generichide` / `$elemhide`: documents whose address the pattern matches.
      if (!l.starts_with("@@")) continue;
      size_t d = l.rfind('$');
      if (d == std::string_view::npos) continue;
      std::string rest;
      bool generic = false, all = false;
      std::string_view opts = l.substr(d + 1);
      while (true) {
        size_t c = opts.find(',');
        std::string_view o = trim(opts.substr(0, c));
        if (o == "generichide" || o == "ghide") {
          generic = true;
        } else if (o == "elemhide" || o == "ehide") {
          all = true;
        } else if (!o.empty()) {
          if (!rest.empty()) rest += ',';
          rest += o;
        }
        if (c == std::string_view::npos) break;
        opts.remove_prefix(c + 1);
      }
      if (!generic && !all) continue;
      // Dropping the "@@" and the hiding options turns the exception into a blocking rule:
      // "@@||a.com^$ghide,domain=b.com" becomes "||a.com^$domain=b.com". document_exceptions then
      // takes a block to mean that the page is exempt.
      std::string rule(l.substr(2, d - 2));
      if (!rest.empty()) rule += "$" + rest;
      (all ? elemhide : generichide).push_back(std::move(rule));
      ++st.document_exceptions;
      continue;
    }
    if (k == Kind::Unsupported) {
      ++st.unsupported;
      continue;
    }
    SelOk ok = check_selector(selector);
    if (ok != SelOk::Ok) {
      ++(ok == SelOk::Unsupported ? st.unsupported : st.invalid);
      continue;
    }
    size_t before = doms.size();
    if (!parse_domains(domains, doms)) {
      doms.resize(before);
      ++st.invalid;
      continue;
    }
    // The selector gets its id only now, so refused rules leave nothing in the tables.
    parsed.push_back(Parsed{k == Kind::Exception, sel_id(selector), static_cast<uint32_t>(before),
                            static_cast<uint32_t>(doms.size() - before)});
  }

  // The selector texts, in id order.
  std::vector<std::string_view> by_id(t.sels.size());
  for (const auto& [text, id] : sel_ids) by_id[id] = text;
  for (uint32_t i = 0; i < by_id.size(); ++i) {
    t.sels[i].off = static_cast<uint32_t>(t.pool.size());
    t.pool += by_id[i];
  }
  t.doms = std::move(doms);

  // Exceptions without domains cancel their selector everywhere; scoped ones are looked up
  // per site, and take the generic rule of their selector out of the shared sheet.
  std::vector<uint8_t> cancelled(t.sels.size(), 0), scoped_exception(t.sels.size(), 0);
  for (const Parsed& p : parsed) {
    if (!p.exception) continue;
    ++st.exceptions;
    if (p.dom_len == 0) {
      cancelled[p.sel] = 1;
    } else {
      scoped_exception[p.sel] = 1;
    }
  }
  std::vector<uint32_t> generic_plain;
  std::vector<uint8_t> in_sheet(t.sels.size(), 0);
  for (const Parsed& p : parsed) {
    // A cancelled selector takes all its rules with it, site hides and scoped exceptions included.
    if (cancelled[p.sel]) continue;
    auto doms_of = std::span(t.doms).subspan(p.dom_off, p.dom_len);
    bool has_positive = std::any_of(doms_of.begin(), doms_of.end(), [](const Dom& d) { return !(d.flags & kNegated); });
    uint32_t rule = static_cast<uint32_t>(t.rules.size());
    // With "##.ad" and "a.com#@#.ad" the hide fails the last test: it becomes a rule in
    // scoped_generic, and the exception is keyed under "a.com". Alone, "##.ad" would go straight
    // to the shared sheet.
    if (!p.exception && p.dom_len == 0 && !scoped_exception[p.sel]) {
      ++st.generic;
      if (!in_sheet[p.sel]) generic_plain.push_back(p.sel);
      in_sheet[p.sel] = 1;
      continue;
    }
    t.rules.push_back(CRule{p.sel, p.dom_off, p.dom_len});
    if (p.exception) {
      if (has_positive) {
        for (const Dom& d : doms_of)
          if (!(d.flags & kNegated)) t.exc_keys.push_back(Key{d.hash, rule, (d.flags & kEntity) ? 1u : 0u});
      } else {
        // There is no domain to look it up by, so excepted_on tests it on every host.
        t.exc_negated.push_back(rule);
      }
    } else if (has_positive) {
      ++st.specific;
      for (const Dom& d : doms_of)
        if (!(d.flags & kNegated)) t.hide_keys.push_back(Key{d.hash, rule, (d.flags & kEntity) ? 1u : 0u});
    } else {
      ++st.generic;
      t.scoped_generic.push_back(rule);
    }
  }
  // each_keyed needs this order for its binary search, and load refuses keys that lack it.
  std::sort(t.hide_keys.begin(), t.hide_keys.end());
  std::sort(t.exc_keys.begin(), t.exc_keys.end());

  std::vector<std::string_view> sheet;
  sheet.reserve(generic_plain.size());
  for (uint32_t s : generic_plain) sheet.push_back(t.sel(s));
  // Sorted by text, so the order of the lines does not change the sheet.
  std::sort(sheet.begin(), sheet.end());
  e->generic_css_ = hiding_css(sheet);

  auto small_engine = [](const std::vector<std::string>& rules) {
    std::vector<std::string_view> v(rules.begin(), rules.end());
    return std::shared_ptr<const FilterEngine>(FilterEngine::build(v));
  };
  // Built even when the list is empty, because save and document_exceptions use both engines
  // without a null test.
  e->generichide_ = small_engine(generichide);
  e->elemhide_ = small_engine(elemhide);
  e->index();
  if (out) *out = st;
  return e;
}

namespace {

// The selector ids of the exceptions that hold on a host, sorted (few: a short vector).
std::vector<uint32_t> excepted_on(const CosmeticEngine::Tables& t, const HostKeys& h) {
  std::vector<uint32_t> excepted;
  each_keyed(t.exc_keys, h, [&](uint32_t r) {
    if (rule_holds(t, t.rules[r], h)) excepted.push_back(t.rules[r].sel);
  });
  for (uint32_t r : t.exc_negated)
    if (rule_holds(t, t.rules[r], h)) excepted.push_back(t.rules[r].sel);
  std::sort(excepted.begin(), excepted.end());
  return excepted;
}

}  // namespace

// Derives the list of scoped selectors from the tables. The result is not saved, so build and load
// both call this, once rules, selectors and pool are final. scoped_ holds each text once, in text
// order; scoped_ids_ maps a selector id to its place there. If ids 3 and 7 stand for ".b" and
// ".a", scoped_ is {".a", ".b"} and scoped_ids_ is {(3, 1), (7, 0)}.
void CosmeticEngine::index() {
  const Tables& t = *t_;
  std::vector<uint32_t> ids;
  ids.reserve(t.scoped_generic.size());
  for (uint32_t r : t.scoped_generic) ids.push_back(t.rules[r].sel);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return t.sel(a) < t.sel(b); });
  scoped_.clear();
  scoped_ids_.clear();
  for (uint32_t i = 0; i < ids.size(); ++i) {
    scoped_.push_back(t.sel(ids[i]));
    scoped_ids_.emplace_back(ids[i], i);
  }
  std::sort(scoped_ids_.begin(), scoped_ids_.end());
}

HostHiding CosmeticEngine::host_hiding(std::string_view host) const {
  const Tables& t = *t_;
  HostHiding out;
  if (host.empty() || host.size() > 253) return out;
  HostKeys h(host);
  const std::vector<uint32_t> excepted = excepted_on(t, h);
  auto is_excepted = [&](uint32_t sel) { return std::binary_search(excepted.begin(), excepted.end(), sel); };

  std::vector<uint32_t> ids;
  each_keyed(t.hide_keys, h, [&](uint32_t r) {
    const CRule& rule = t.rules[r];
    if (!is_excepted(rule.sel) && rule_holds(t, rule, h)) ids.push_back(rule.sel);
  });
  std::sort(ids.begin(), ids.end());
  // Drops repeats, which come from a rule found under two of its domains or from two rules with
  // one selector.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  out.selectors.reserve(ids.size());
  // These are views into the pool, valid as long as the engine lives.
  for (uint32_t s : ids) out.selectors.push_back(t.sel(s));
  std::sort(out.selectors.begin(), out.selectors.end());

  // A scoped selector holds when one of its rules does and no exception takes it out.
  std::vector<uint8_t> holds(scoped_.size(), 0);
  for (uint32_t r : t.scoped_generic) {
    const CRule& rule = t.rules[r];
    auto it = std::lower_bound(scoped_ids_.begin(), scoped_ids_.end(), std::pair<uint32_t, uint32_t>{rule.sel, 0});
    if (it == scoped_ids_.end() || it->first != rule.sel || holds[it->second]) continue;
    if (!is_excepted(rule.sel) && rule_holds(t, rule, h)) holds[it->second] = 1;
  }
  // Going up by index leaves scoped_off sorted, which site_selectors relies on when it walks both
  // lists at once.
  for (uint32_t i = 0; i < holds.size(); ++i)
    if (!holds[i]) out.scoped_off.push_back(i);
  return out;
}

std::vector<std::string_view> CosmeticEngine::site_selectors(std::string_view host, bool with_generic) const {
  // Must come before the merge: host_hiding returns an empty scoped_off for such hosts, which
  // would read below as every scoped selector being on.
  if (host.empty() || host.size() > 253) return {};
  HostHiding hh = host_hiding(host);
  std::vector<std::string_view> out = std::move(hh.selectors);
  if (with_generic) {
    size_t off = 0;
    for (uint32_t i = 0; i < scoped_.size(); ++i) {
      // With three scoped selectors and scoped_off {1}, places 0 and 2 are added and 1 is skipped.
      if (off < hh.scoped_off.size() && hh.scoped_off[off] == i) {
        ++off;
        continue;
      }
      out.push_back(scoped_[i]);
    }
    // A selector can come from a site rule and from the scoped list at once, hence the sort and
    // the removal of repeats.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

DocumentExceptions CosmeticEngine::document_exceptions(std::string_view url) const {
  DocumentExceptions out;
  out.elemhide = elemhide_->match(url, url, RequestType::Document).blocked;
  out.generichide = out.elemhide || generichide_->match(url, url, RequestType::Document).blocked;
  return out;
}

SiteCosmetics CosmeticEngine::for_document(std::string_view url) const {
  SiteCosmetics out;
  UrlParts u = split_url(url);
  if (!u.ok || u.host.empty()) {
    out.generic = false;
    return out;
  }
  DocumentExceptions ex = document_exceptions(url);
  if (ex.elemhide) {
    out.generic = false;
    return out;
  }
  // Under generichide the scoped selectors are left out as well, while the site's own rules stay
  // in force.
  out.generic = !ex.generichide;
  std::string host(u.host);
  for (char& c : host) c = lower(c);
  out.selectors = site_selectors(host, out.generic);
  return out;
}

// ---------------------------------------------------------------------------------------
void CosmeticEngine::save(std::string& out) const {
  const Tables& t = *t_;
  bytes::Writer w(out);
  // load reads in exactly this order. A change here or in the layout of a stored struct needs a
  // new kCompiledFormatVersion, since the file holds raw memory.
  w.pod(stats_);
  w.text(t.pool);
  w.array(t.sels);
  w.array(t.doms);
  w.array(t.rules);
  w.array(t.hide_keys);
  w.array(t.exc_keys);
  w.array(t.scoped_generic);
  w.array(t.exc_negated);
  w.text(generic_css_);
  generichide_->save(out);
  elemhide_->save(out);
}

std::unique_ptr<const CosmeticEngine> CosmeticEngine::load(bytes::Reader& r) {
  std::unique_ptr<CosmeticEngine> e(new CosmeticEngine());
  Tables& t = *e->t_;
  if (!r.pod(e->stats_) || !r.text(t.pool) || !r.array(t.sels) || !r.array(t.doms) || !r.array(t.rules) ||
      !r.array(t.hide_keys) || !r.array(t.exc_keys) || !r.array(t.scoped_generic) || !r.array(t.exc_negated) ||
      !r.text(e->generic_css_))
    return nullptr;
  e->generichide_ = FilterEngine::load(r);
  if (!e->generichide_) return nullptr;
  e->elemhide_ = FilterEngine::load(r);
  if (!e->elemhide_) return nullptr;
  // Every index inside its table.
  for (const Sel& s : t.sels)
    if (uint64_t{s.off} + s.len > t.pool.size()) return nullptr;
  for (const Dom& d : t.doms)
    if (d.flags > 3) return nullptr;
  // The sum is taken in 64 bits: an offset of 0xFFFFFFFF with a length of 2 would wrap to 1 in 32
  // bits and pass.
  for (const CRule& c : t.rules)
    if (c.sel >= t.sels.size() || uint64_t{c.dom_off} + c.dom_len > t.doms.size()) return nullptr;
  auto keys_ok = [&](const std::vector<Key>& keys) {
    return std::is_sorted(keys.begin(), keys.end()) && std::all_of(keys.begin(), keys.end(), [&](const Key& k) {
             return k.rule < t.rules.size() && k.entity <= 1;
           });
  };
  auto ids_ok = [&](const std::vector<uint32_t>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](uint32_t i) { return i < t.rules.size(); });
  };
  if (!keys_ok(t.hide_keys) || !keys_ok(t.exc_keys) || !ids_ok(t.scoped_generic) || !ids_ok(t.exc_negated))
    return nullptr;
  // Runs only after the checks, because it follows rule and selector indexes without testing them.
  e->index();
  return e;
}

}  // namespace velko::blocker
