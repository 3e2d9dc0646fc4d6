#include "blocker/filter_engine.h"

#include <libpsl.h>
#include <re2/re2.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "blocker/byte_io.h"
#include "url/idna.h"

namespace velko::blocker {

namespace {

// ---------------------------------------------------------------------------------------
// Request type bits; the first twelve are RequestType's values. Popups are windows, not
// requests: rules limited to them never match a request.
enum : uint32_t {
  kTDocument = 1u << 0,
  kTSubdocument = 1u << 1,
  kTScript = 1u << 2,
  kTStylesheet = 1u << 3,
  kTImage = 1u << 4,
  kTFont = 1u << 5,
  kTMedia = 1u << 6,
  kTXhr = 1u << 7,
  kTWebsocket = 1u << 8,
  kTOther = 1u << 9,
  kTPing = 1u << 10,
  kTObject = 1u << 11,
  kTPopup = 1u << 12,
  kTAll = (1u << 13) - 1,
  // A rule without type options applies to every request a page makes; popups are
  // windows, not requests, and are only matched by rules that name them.
  kTDefault = kTAll & ~kTPopup,
};

constexpr uint32_t type_bit(RequestType t) { return 1u << static_cast<uint8_t>(t); }

uint32_t type_bit_from_name(std::string_view n) {
  if (n == "document" || n == "main_frame") return kTDocument;
  if (n == "subdocument" || n == "sub_frame") return kTSubdocument;
  if (n == "script") return kTScript;
  if (n == "stylesheet") return kTStylesheet;
  if (n == "image") return kTImage;
  if (n == "font") return kTFont;
  if (n == "media") return kTMedia;
  if (n == "xmlhttprequest" || n == "xhr" || n == "fetch") return kTXhr;
  if (n == "websocket") return kTWebsocket;
  if (n == "ping" || n == "beacon") return kTPing;
  if (n == "object") return kTObject;
  return kTOther;
}

// Type names as the list options spell them.
uint32_t type_option_bit(std::string_view n) {
  if (n == "script") return kTScript;
  if (n == "image") return kTImage;
  if (n == "stylesheet" || n == "css") return kTStylesheet;
  if (n == "xmlhttprequest" || n == "xhr") return kTXhr;
  if (n == "subdocument" || n == "frame") return kTSubdocument;
  if (n == "document" || n == "doc") return kTDocument;
  if (n == "font") return kTFont;
  if (n == "media") return kTMedia;
  if (n == "websocket") return kTWebsocket;
  if (n == "other") return kTOther;
  if (n == "ping" || n == "beacon") return kTPing;
  if (n == "object" || n == "object-subrequest") return kTObject;
  if (n == "popup" || n == "popunder") return kTPopup;
  return 0;
}

// Rule flags.
enum : uint32_t {
  kFHostAnchor = 1u << 0,   // "||": starts at the host or at one of its labels
  kFLeftAnchor = 1u << 1,   // "|": starts at the start of the URL
  kFRightAnchor = 1u << 2,  // trailing "|": ends at the end of the URL
  kFMatchCase = 1u << 3,
  kFRegex = 1u << 4,
  kFThirdParty = 1u << 5,
  kFFirstParty = 1u << 6,
  kFStrict3p = 1u << 7,
  kFStrict1p = 1u << 8,
  kFHasCaret = 1u << 9,
  kFHasStar = 1u << 10,
};

constexpr bool is_token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%'; }
// "^": anything but a letter, a digit or one of "_-.%"; bytes of non-ASCII text are
// letters, not separators.
constexpr bool is_separator(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return false;
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '%');
}
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Lower case and token characters by table, for the one pass over each request URL.
struct CharTable {
  char lower[256];
  bool token[256];
};
constexpr CharTable make_char_table() {
  CharTable t{};
  for (int i = 0; i < 256; ++i) {
    char c = static_cast<char>(i);
    t.lower[i] = lower(c);
    t.token[i] = is_token_char(c);
  }
  return t;
}
constexpr CharTable kChars = make_char_table();

constexpr uint32_t kFnv32 = 2166136261u;
constexpr uint32_t fnv32_step(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }
uint32_t token_hash(std::string_view s) {
  uint32_t h = kFnv32;
  for (char c : s) h = fnv32_step(h, lower(c));
  return h;
}
// Domains are hashed from their last character back, so one backward pass over a host
// yields the hashes of the host and of all its parent domains.
constexpr uint64_t kFnv64 = 14695981039346656037ull;
constexpr uint64_t fnv64_step(uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
}
uint64_t domain_hash(std::string_view s) {
  uint64_t h = kFnv64;
  for (size_t i = s.size(); i-- > 0;) h = fnv64_step(h, s[i]);
  return h;
}
constexpr uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

// The Public Suffix List, from the system's file (Debian's "publicsuffix" package) when
// it is there and newer than the built-in copy. Loaded once; libpsl's lookups are
// read-only and may run on any thread.
const psl_ctx_t* psl() {
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* c = psl_latest(nullptr);
    return c ? c : psl_builtin();
  }();
  return ctx;
}

// An indexed rule: its id and, to skip rules of other types without reading them, its
// types.
// `tokens` has one bit per whole token the rule requires (bit = token_bit(hash)): a rule
// whose bits are not all among the request's is skipped before its pattern is read.
struct Entry {
  uint32_t id;
  uint32_t types;
  uint64_t tokens;
};
constexpr uint64_t token_bit(uint32_t h) { return 1ull << ((h >> 26) & 63); }

// Counts per 32-bit key, for the build: open addressing, no node per key.
class CountMap {
 public:
  explicit CountMap(size_t expected) {
    size_t cap = 1024;
    while (cap < expected * 2) cap <<= 1;
    keys_.assign(cap, 0);
    counts_.assign(cap, 0);
    taken_.assign(cap / 64 + 1, 0);
    mask_ = cap - 1;
  }
  uint32_t& operator[](uint32_t key) {
    if ((used_ + 1) * 2 > keys_.size()) grow();
    size_t s = slot(key);
    if (!taken(s)) {
      keys_[s] = key;
      mark(s);
      ++used_;
    }
    return counts_[s];
  }

 private:
  // A slot is taken once a key was placed there (its count may still be 0).
  bool taken(size_t s) const { return (taken_[s >> 6] >> (s & 63)) & 1; }
  void mark(size_t s) { taken_[s >> 6] |= 1ull << (s & 63); }
  size_t slot(uint32_t key) const {
    size_t s = (key * 0x9e3779b1u) & mask_;
    while (taken(s) && keys_[s] != key) s = (s + 1) & mask_;
    return s;
  }
  void grow() {
    std::vector<uint32_t> keys = std::move(keys_), counts = std::move(counts_);
    std::vector<uint64_t> taken = std::move(taken_);
    keys_.assign(keys.size() * 2, 0);
    counts_.assign(keys.size() * 2, 0);
    taken_.assign(keys_.size() / 64 + 1, 0);
    mask_ = keys_.size() - 1;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!((taken[i >> 6] >> (i & 63)) & 1)) continue;
      size_t s = slot(keys[i]);
      keys_[s] = keys[i];
      counts_[s] = counts[i];
      mark(s);
    }
  }
  std::vector<uint32_t> keys_, counts_;
  std::vector<uint64_t> taken_;
  size_t mask_ = 0, used_ = 0;
};

// ---------------------------------------------------------------------------------------
// A key -> list of rule ids table: open addressing over sorted (key, id) pairs, built once.
class Index {
 public:
  void build(std::vector<std::pair<uint32_t, Entry>>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
    });
    size_t unique = 0;
    for (size_t i = 0; i < pairs.size(); ++i)
      if (i == 0 || pairs[i].first != pairs[i - 1].first) ++unique;
    size_t cap = 4;
    while (cap < unique * 2) cap <<= 1;
    slots_.assign(unique ? cap : 0, Slot{});
    mask_ = static_cast<uint32_t>(cap - 1);
    ids_.resize(pairs.size());
    size_t bits = 64;
    while (bits < unique * 8) bits <<= 1;
    filter_.assign(bits / 64, 0);
    filter_mask_ = static_cast<uint32_t>(bits - 1);
    for (const auto& pr : pairs) {
      uint32_t b = mix2(pr.first) & filter_mask_;
      filter_[b >> 6] |= 1ull << (b & 63);
    }
    for (size_t i = 0; i < pairs.size();) {
      size_t j = i;
      while (j < pairs.size() && pairs[j].first == pairs[i].first) {
        ids_[j] = pairs[j].second;
        ++j;
      }
      uint32_t key = pairs[i].first;
      uint32_t s = mix(key) & mask_;
      while (slots_[s].count) s = (s + 1) & mask_;
      slots_[s] = Slot{key, static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)};
      i = j;
    }
  }
  bool empty() const { return slots_.empty(); }
  std::span<const Entry> entries() const { return ids_; }

  void save(bytes::Writer& w) const {
    w.array(slots_);
    w.array(ids_);
    w.array(filter_);
    w.pod(mask_);
    w.pod(filter_mask_);
  }
  // Reads what `save` wrote and checks its shape: every bucket inside the id array, a free
  // slot to end each probe, masks that fit the tables.
  bool load(bytes::Reader& r) {
    if (!r.array(slots_) || !r.array(ids_) || !r.array(filter_) || !r.pod(mask_) || !r.pod(filter_mask_)) return false;
    auto pow2 = [](uint64_t n) { return n && !(n & (n - 1)); };
    if (!slots_.empty() && (!pow2(slots_.size()) || mask_ != slots_.size() - 1)) return false;
    if (!pow2(filter_.size()) || uint64_t{filter_mask_} + 1 != filter_.size() * 64) return false;
    bool has_free = slots_.empty();
    for (const Slot& s : slots_) {
      if (!s.count) {
        has_free = true;
      } else if (uint64_t{s.begin} + s.count > ids_.size()) {
        return false;
      }
    }
    return has_free;
  }

  std::span<const Entry> find(uint32_t key) const {
    if (slots_.empty()) return {};
    // Most keys of a request (URL tokens above all) file no rule: a small bitmap that
    // stays in cache answers those without touching the table.
    uint32_t b = mix2(key) & filter_mask_;
    if (!(filter_[b >> 6] & (1ull << (b & 63)))) return {};
    uint32_t s = mix(key) & mask_;
    while (true) {
      const Slot& slot = slots_[s];
      if (!slot.count) return {};
      if (slot.key == key) return {ids_.data() + slot.begin, slot.count};
      s = (s + 1) & mask_;
    }
  }

 private:
  struct Slot {
    uint32_t key = 0, begin = 0, count = 0;
  };
  static uint32_t mix2(uint32_t k) {
    k *= 0x9e3779b1u;
    return k ^ (k >> 13);
  }
  static uint32_t mix(uint32_t k) {
    k ^= k >> 16;
    k *= 0x7feb352du;
    k ^= k >> 15;
    return k;
  }
  std::vector<Slot> slots_;
  std::vector<Entry> ids_;
  std::vector<uint64_t> filter_;
  uint32_t mask_ = 0;
  uint32_t filter_mask_ = 0;
};

struct DomainEntry {
  uint64_t hash;
  bool negated;
  bool entity;  // "name.*": the name under any public suffix
};

struct Rule {
  uint32_t pat_off = 0, pat_len = 0;  // into the pattern pool
  uint32_t types = kTDefault;
  uint32_t flags = 0;
  uint32_t dom_off = 0, to_off = 0;  // into the domain pool
  uint16_t dom_len = 0, to_len = 0;
  int32_t regex = -1;     // into the regex table
  int32_t redirect = -1;  // into the redirect texts
  uint32_t line = 0;
};

constexpr size_t kMaxLabels = 128;

}  // namespace

// ---------------------------------------------------------------------------------------
// One request, prepared once and shared by every rule set. Everything lives on the stack.
struct Req {
  std::string_view url;   // as given (for `match-case` and regular expressions)
  std::string_view lurl;  // lower-case copy
  uint32_t type = 0;
  std::string_view host;                        // request host, lower case
  size_t host_begin = 0;                        // in url / lurl
  std::string_view src_host;                    // source host, lower case
  std::array<uint64_t, kMaxLabels> host_sfx;    // hashes of the host and each of its parent domains
  std::array<uint32_t, kMaxLabels> host_label;  // offset of each of those suffixes in the host
  size_t nhost = 0;
  std::array<uint64_t, kMaxLabels> src_sfx;
  size_t nsrc = 0;
  // Every run of whole labels of the source host that is followed by a further label:
  // the names a `domain=name.*` entry could stand for. Computed on first use.
  bool src_spans_ready = false;
  std::array<uint64_t, 136> src_spans;
  size_t nsrc_spans = 0;
  // The non-empty index buckets of this request's keys, from the first pass.
  bool buckets_ready = false, buckets_overflow = false;
  struct Bucket {  // trivial, so the array costs nothing until used
    const Entry* ids;
    size_t count;
  };
  std::array<Bucket, 256> buckets;
  size_t nbuckets = 0;
  const uint32_t* tokens = nullptr;
  size_t ntokens = 0;
  uint64_t token_bits = 0;

  // Computed on first use: most requests never need the Public Suffix List.
  int8_t third_party = -1;
  bool host_entities_ready = false, src_entities_ready = false;
  std::array<uint64_t, kMaxLabels> host_ent, src_ent;
  size_t nhost_ent = 0, nsrc_ent = 0;
};

namespace {

// Hashes of `host` and of every parent domain ("a.b.c", "b.c", "c"), with offsets.
size_t suffix_hashes(std::string_view host, uint64_t* out, uint32_t* offsets) {
  size_t n = 0;
  uint64_t h = kFnv64;
  for (size_t i = host.size(); i-- > 0 && n < kMaxLabels;) {
    h = fnv64_step(h, host[i]);
    if (i == 0 || host[i - 1] == '.') {
      out[n] = h;
      if (offsets) offsets[n] = static_cast<uint32_t>(i);
      ++n;
    }
  }
  return n;
}

// Copies the host into a NUL-terminated buffer for libpsl.
bool to_cstr(std::string_view s, char (&buf)[256]) {
  if (s.empty() || s.size() >= sizeof buf) return false;
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = 0;
  return true;
}

// The registrable domain ("example.co.uk" of "www.example.co.uk"); the host itself when
// it has none (an IP address, a public suffix, a single label).
std::string_view registrable_uncached(std::string_view host) {
  char buf[256];
  if (!to_cstr(host, buf)) return host;
  const char* r = psl_registrable_domain(psl(), buf);
  if (!r) return host;
  return host.substr(static_cast<size_t>(r - buf));
}

// A page's requests come in runs from the same few hosts: each thread remembers its last
// answers (host text and the length of its registrable domain) so most look-ups skip
// the list.
std::string_view registrable(std::string_view host) {
  struct Slot {
    char host[256];
    uint8_t len = 0;
    uint8_t reg = 0;
    bool used = false;
  };
  thread_local Slot slots[4];
  thread_local unsigned next = 0;
  if (host.empty() || host.size() > 255) return registrable_uncached(host);
  for (Slot& s : slots) {
    if (s.used && s.len == host.size() && std::memcmp(s.host, host.data(), host.size()) == 0)
      return host.substr(host.size() - s.reg);
  }
  std::string_view r = registrable_uncached(host);
  Slot& s = slots[next++ % 4];
  std::memcpy(s.host, host.data(), host.size());
  s.len = static_cast<uint8_t>(host.size());
  s.reg = static_cast<uint8_t>(r.size());
  s.used = true;
  return r;
}

// Hashes for "name.*" entries: the host without its public suffix, and its parents
// ("www.google" and "google" for "www.google.co.uk").
size_t entity_hashes(std::string_view host, uint64_t* out) {
  char buf[256];
  if (!to_cstr(host, buf)) return 0;
  const char* suffix = psl_unregistrable_domain(psl(), buf);
  if (!suffix) return 0;
  size_t cut = static_cast<size_t>(suffix - buf);
  if (cut < 2) return 0;
  return suffix_hashes(host.substr(0, cut - 1), out, nullptr);
}

// Hashes of host[s, e) for every label start s and every later label end e that leaves at
// least one label after it (over the last 16 labels): at most 120.
size_t label_spans(std::string_view host, uint64_t* out) {
  size_t starts[17];
  size_t ns = 0;
  size_t pos = host.size();
  while (ns < 16) {
    size_t dot = pos == 0 ? std::string_view::npos : host.rfind('.', pos - 1);
    size_t st = dot == std::string_view::npos ? 0 : dot + 1;
    starts[ns++] = st;
    if (dot == std::string_view::npos || dot == 0) break;
    pos = dot;
  }
  // starts[] runs from the last label backwards.
  size_t n = 0;
  for (size_t e = 0; e + 1 < ns; ++e) {
    size_t end = starts[e] - 1;  // the dot before label e
    for (size_t b = e + 1; b < ns; ++b) out[n++] = domain_hash(host.substr(starts[b], end - starts[b]));
  }
  return n;
}

bool contains(const uint64_t* a, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] == h) return true;
  return false;
}

// --- plain pattern matching -------------------------------------------------------------

// Does `seg` (no "*", may hold "^") match `s` at `i`? A "^" that is the segment's last
// character also matches the end of the URL.
inline bool seg_at(std::string_view seg, std::string_view s, size_t i) {
  size_t n = s.size();
  for (size_t k = 0; k < seg.size(); ++k) {
    char p = seg[k];
    if (i + k >= n) return p == '^' && k + 1 == seg.size();
    char c = s[i + k];
    if (p == '^') {
      if (!is_separator(c)) return false;
    } else if (p != c) {
      return false;
    }
  }
  return true;
}

// Leftmost position >= from where `seg` matches, or npos.
inline size_t seg_find(std::string_view seg, std::string_view s, size_t from, bool has_caret) {
  if (!has_caret) return s.find(seg, from);
  if (from > s.size()) return std::string_view::npos;
  if (seg[0] != '^') {
    size_t i = from;
    while (true) {
      i = s.find(seg[0], i);
      if (i == std::string_view::npos) return i;
      if (seg_at(seg, s, i)) return i;
      ++i;
    }
  }
  for (size_t i = from; i <= s.size(); ++i)
    if (seg_at(seg, s, i)) return i;
  return std::string_view::npos;
}

// Matches pattern `pat` (segments separated by "*") against `s`, the first segment at
// `start` exactly when `anchored`, else anywhere from `start`. Leftmost placement of each
// fixed segment is enough: a later placement only leaves less room for the rest.
bool match_from(std::string_view pat, std::string_view s, size_t start, bool anchored, bool right_anchor,
                bool has_caret) {
  size_t pos = start;
  bool first = true;
  while (true) {
    size_t star = pat.find('*');
    std::string_view seg = pat.substr(0, star);
    bool last = star == std::string_view::npos;
    if (seg.empty()) {  // "**", or an empty pattern: matches anything from here
      if (last) return true;
      pat.remove_prefix(star + 1);
      first = false;
      anchored = false;
      continue;
    }
    if (last && right_anchor) {
      // The last segment must end at the end of the URL (a final "^" may match the end).
      size_t n = s.size();
      size_t candidates[2] = {std::string_view::npos, std::string_view::npos};
      if (seg.size() <= n) candidates[0] = n - seg.size();
      if (seg.back() == '^' && seg.size() - 1 <= n) candidates[1] = n - (seg.size() - 1);
      for (size_t at : candidates) {
        if (at == std::string_view::npos || at < pos) continue;
        if (first && anchored && at != pos) continue;
        if (seg_at(seg, s, at)) return true;
      }
      return false;
    }
    size_t at;
    if (first && anchored) {
      if (!seg_at(seg, s, pos)) return false;
      at = pos;
    } else {
      at = seg_find(seg, s, pos, has_caret);
      if (at == std::string_view::npos) return false;
    }
    // A final "^" matching the end consumes nothing.
    size_t end = std::min(at + seg.size(), s.size());
    if (last) return true;
    pos = end;
    pat.remove_prefix(star + 1);
    first = false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rule kinds; an id in the indexes carries its rule's kind in the top two bits, so a pass
// looking for one kind skips the others without reading them.
enum Kind : uint32_t { kImportant = 0, kBlock = 1, kException = 2, kRedirectRule = 3 };
constexpr uint32_t kKindShift = 30;
constexpr uint32_t kIndexMask = (1u << kKindShift) - 1;

struct RuleSet {
  std::vector<Rule> rules;
  Index by_host;                // "||host^..." rules, by the hash of host
  Index by_token;               // by one whole URL token the rule's pattern requires
  Index by_entity;              // the same for `domain=name.*` entries, by the hash of name
  Index by_domain;              // rules without a usable token, by each `domain=` they are limited to
  std::vector<Entry> fallback;  // the rest, tried for every request
};

struct FilterEngine::Impl {
  std::string patterns;
  std::vector<DomainEntry> domains;
  std::vector<std::unique_ptr<RE2>> regexes;
  std::vector<std::string> redirects;
  RuleSet set;
  bool has_redirect_rules = false;

  bool rule_matches(const Rule& r, Req& q) const;
  bool domains_ok(const Rule& r, uint32_t off, uint16_t len, Req& q, bool of_source) const;
  // Calls on_match(rule, kind) for every rule of a kind in `kinds` (a bit mask of 1 <<
  // kind) that matches, until it returns true; `kinds` may narrow on the way.
  template <typename F>
  bool each_match(uint32_t& kinds, Req& q, F&& on_match) const;
  MatchResult run(Req& q) const;
  bool prepare(Req& q, std::string_view url, std::string_view source, uint32_t type, char* lbuf,
               uint32_t* tokbuf) const;
};

bool FilterEngine::Impl::domains_ok(const Rule&, uint32_t off, uint16_t len, Req& q, bool of_source) const {
  bool has_positive = false, positive_hit = false;
  for (uint32_t i = off; i < off + len; ++i) {
    const DomainEntry& d = domains[i];
    bool hit;
    if (d.entity) {
      if (of_source && !q.src_entities_ready) {
        q.nsrc_ent = entity_hashes(q.src_host, q.src_ent.data());
        q.src_entities_ready = true;
      } else if (!of_source && !q.host_entities_ready) {
        q.nhost_ent = entity_hashes(q.host, q.host_ent.data());
        q.host_entities_ready = true;
      }
      hit =
          of_source ? contains(q.src_ent.data(), q.nsrc_ent, d.hash) : contains(q.host_ent.data(), q.nhost_ent, d.hash);
    } else {
      hit = of_source ? contains(q.src_sfx.data(), q.nsrc, d.hash) : contains(q.host_sfx.data(), q.nhost, d.hash);
    }
    if (d.negated) {
      if (hit) return false;
    } else {
      has_positive = true;
      positive_hit = positive_hit || hit;
    }
  }
  return !has_positive || positive_hit;
}

bool FilterEngine::Impl::rule_matches(const Rule& r, Req& q) const {
  if (!(r.types & q.type)) return false;
  if (r.dom_len && !domains_ok(r, r.dom_off, r.dom_len, q, true)) return false;

  if (r.flags & kFRegex) {
    if (!RE2::PartialMatch(q.url, *regexes[static_cast<size_t>(r.regex)])) return false;
  } else if (r.pat_len) {
    std::string_view pat(patterns.data() + r.pat_off, r.pat_len);
    std::string_view s = (r.flags & kFMatchCase) ? q.url : q.lurl;
    bool right = r.flags & kFRightAnchor;
    bool caret = r.flags & kFHasCaret;
    if (r.flags & kFHostAnchor) {
      bool ok = false;
      for (size_t i = 0; i < q.nhost && !ok; ++i)
        ok = match_from(pat, s, q.host_begin + q.host_label[i], true, right, caret);
      if (!ok) return false;
    } else if (!match_from(pat, s, 0, (r.flags & kFLeftAnchor) != 0, right, caret)) {
      return false;
    }
  }

  if (r.to_len && !domains_ok(r, r.to_off, r.to_len, q, false)) return false;
  if (r.flags & (kFThirdParty | kFFirstParty)) {
    if (q.third_party < 0) q.third_party = registrable(q.host) != registrable(q.src_host) ? 1 : 0;
    if ((r.flags & kFThirdParty) && !q.third_party) return false;
    if ((r.flags & kFFirstParty) && q.third_party) return false;
  }
  if ((r.flags & kFStrict3p) && q.host == q.src_host) return false;
  if ((r.flags & kFStrict1p) && q.host != q.src_host) return false;
  return true;
}

template <typename F>
bool FilterEngine::Impl::each_match(uint32_t& kinds, Req& q, F&& on_match) const {
  auto try_ids = [&](std::span<const Entry> ids) {
    for (const Entry& e : ids) {
      uint32_t id = e.id;
      uint32_t kind = id >> kKindShift;
      if (!(kinds & (1u << kind)) || !(e.types & q.type) || (e.tokens & ~q.token_bits)) continue;
      const Rule& r = set.rules[id & kIndexMask];
      if (rule_matches(r, q) && on_match(r, kind)) return true;
    }
    return false;
  };
  if (!q.src_spans_ready && !set.by_entity.empty()) {
    q.nsrc_spans = label_spans(q.src_host, q.src_spans.data());
    q.src_spans_ready = true;
  }
  // The first pass looks the request's keys up and keeps the buckets they hit, so later
  // passes (exceptions, redirects) only walk those.
  if (q.buckets_ready && !q.buckets_overflow) {
    for (size_t i = 0; i < q.nbuckets; ++i)
      if (try_ids(std::span<const Entry>(q.buckets[i].ids, q.buckets[i].count))) return true;
    return false;
  }
  bool keep = !q.buckets_ready;
  q.buckets_ready = true;
  auto visit = [&](std::span<const Entry> ids) {
    if (ids.empty()) return false;
    if (keep) {
      if (q.nbuckets < q.buckets.size()) {
        q.buckets[q.nbuckets++] = {ids.data(), ids.size()};
      } else {
        q.buckets_overflow = true;  // later passes look the keys up again
        keep = false;
      }
    }
    return try_ids(ids);
  };
  bool stopped = false;
  for (size_t i = 0; i < q.nhost && !stopped; ++i) stopped = visit(set.by_host.find(fold(q.host_sfx[i])));
  for (size_t i = 0; i < q.ntokens && !stopped; ++i) stopped = visit(set.by_token.find(q.tokens[i]));
  for (size_t i = 0; i < q.nsrc && !stopped; ++i) stopped = visit(set.by_domain.find(fold(q.src_sfx[i])));
  for (size_t i = 0; i < q.nsrc_spans && !stopped; ++i) stopped = visit(set.by_entity.find(fold(q.src_spans[i])));
  if (!stopped) stopped = visit(set.fallback);
  // A pass that stopped early has not seen every bucket: later passes look them up again.
  if (stopped) q.buckets_overflow = true;
  return stopped;
}

MatchResult FilterEngine::Impl::run(Req& q) const {
  MatchResult res;
  // One pass for blocking rules: stop at an `important` one; after the first plain one,
  // look only for `important` ones.
  const Rule* block = nullptr;
  uint32_t kinds = (1u << kImportant) | (1u << kBlock);
  bool important = each_match(kinds, q, [&](const Rule& r, uint32_t kind) {
    if (kind == kImportant) {
      block = &r;
      return true;
    }
    if (!block) block = &r;
    kinds = 1u << kImportant;
    return false;
  });
  if (!block) return res;
  if (!important) {
    kinds = 1u << kException;
    if (each_match(kinds, q, [](const Rule&, uint32_t) { return true; })) {
      res.exception = true;
      return res;
    }
  }
  res.blocked = true;
  res.important = important;
  const Rule* red = block->redirect >= 0 ? block : nullptr;
  if (!red && has_redirect_rules) {
    kinds = 1u << kRedirectRule;
    each_match(kinds, q, [&](const Rule& r, uint32_t) {
      red = &r;
      return true;
    });
  }
  if (red) res.redirect = redirects[static_cast<size_t>(red->redirect)];
  return res;
}

// ---------------------------------------------------------------------------------------
UrlParts split_url(std::string_view url) {
  UrlParts p;
  size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return p;
  char c0 = url[0];
  if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z'))) return p;
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.'))
      return p;
  }
  p.scheme = url.substr(0, colon);
  if (url.substr(colon + 1, 2) != "//") {
    p.ok = true;  // "about:blank", "data:..." and the like have no host
    p.host_begin = colon + 1;
    return p;
  }
  size_t a = colon + 3;
  size_t end = a;
  while (end < url.size() && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
  std::string_view auth = url.substr(a, end - a);
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    a += at + 1;
    auth.remove_prefix(at + 1);
  }
  size_t hlen;
  if (!auth.empty() && auth[0] == '[') {
    size_t close = auth.find(']');
    hlen = close == std::string_view::npos ? auth.size() : close + 1;
  } else {
    size_t port = auth.find(':');
    hlen = port == std::string_view::npos ? auth.size() : port;
  }
  if (hlen == 0) return p;
  p.ok = true;
  p.host = url.substr(a, hlen);
  p.host_begin = a;
  return p;
}

bool FilterEngine::Impl::prepare(Req& q, std::string_view url, std::string_view source, uint32_t type, char* lbuf,
                                 uint32_t* tokbuf) const {
  UrlParts u = split_url(url);
  if (!u.ok) return false;

  // One pass: the lower-case copy, and the hashes of the URL's whole tokens (a token that
  // repeats is looked up once per occurrence).
  size_t n = 0;
  uint32_t h = kFnv32;
  size_t len = 0;
  for (size_t i = 0; i < url.size(); ++i) {
    char c = kChars.lower[static_cast<unsigned char>(url[i])];
    lbuf[i] = c;
    if (kChars.token[static_cast<unsigned char>(c)]) {
      h = fnv32_step(h, c);
      ++len;
    } else if (len) {
      tokbuf[n++] = h;
      q.token_bits |= token_bit(h);
      h = kFnv32;
      len = 0;
    }
  }
  if (len) {
    tokbuf[n++] = h;
    q.token_bits |= token_bit(h);
  }
  q.tokens = tokbuf;
  q.ntokens = n;

  q.url = url;
  q.lurl = std::string_view(lbuf, url.size());
  q.type = type;
  q.host = q.lurl.substr(u.host_begin, u.host.size());
  q.host_begin = u.host_begin;
  q.nhost = suffix_hashes(q.host, q.host_sfx.data(), q.host_label.data());

  // Source hosts come canonical (lower case); the domain hashes fold case anyway.
  UrlParts s = split_url(source);
  q.src_host = s.ok ? s.host : std::string_view();
  q.nsrc = suffix_hashes(q.src_host, q.src_sfx.data(), nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------
// Parsing.

namespace {

bool is_cosmetic(std::string_view line) {
  static constexpr std::string_view kMarks[] = {"##",   "#@#",  "#?#",   "#$#", "#%#", "#@$#",
                                                "#@?#", "#@%#", "#+js(", "$$",  "$@$"};
  size_t hash = line.find('#');
  if (hash == std::string_view::npos && line.find('$') == std::string_view::npos) return false;
  for (std::string_view m : kMarks)
    if (line.find(m) != std::string_view::npos) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Option names the lists use, honoured or not: they tell an options "$" from a "$" that
// belongs to the pattern or to an option's value ("/a$/", "replace=/x$/y/").
bool known_option(std::string_view name) {
  static const std::unordered_set<std::string_view> k = {"script",
                                                         "image",
                                                         "stylesheet",
                                                         "css",
                                                         "xmlhttprequest",
                                                         "xhr",
                                                         "subdocument",
                                                         "frame",
                                                         "document",
                                                         "doc",
                                                         "font",
                                                         "media",
                                                         "websocket",
                                                         "other",
                                                         "ping",
                                                         "beacon",
                                                         "object",
                                                         "object-subrequest",
                                                         "popup",
                                                         "popunder",
                                                         "all",
                                                         "third-party",
                                                         "3p",
                                                         "first-party",
                                                         "1p",
                                                         "strict3p",
                                                         "strict1p",
                                                         "strict-third-party",
                                                         "strict-first-party",
                                                         "domain",
                                                         "from",
                                                         "to",
                                                         "denyallow",
                                                         "match-case",
                                                         "important",
                                                         "badfilter",
                                                         "redirect",
                                                         "redirect-rule",
                                                         "empty",
                                                         "mp4",
                                                         "reason",
                                                         "collapse",
                                                         "csp",
                                                         "removeparam",
                                                         "queryprune",
                                                         "header",
                                                         "method",
                                                         "permissions",
                                                         "replace",
                                                         "rewrite",
                                                         "uritransform",
                                                         "urltransform",
                                                         "urlskip",
                                                         "cname",
                                                         "ipaddress",
                                                         "generichide",
                                                         "ghide",
                                                         "elemhide",
                                                         "ehide",
                                                         "specifichide",
                                                         "shide",
                                                         "genericblock",
                                                         "inline-script",
                                                         "inline-font",
                                                         "webrtc",
                                                         "sitekey",
                                                         "content",
                                                         "extension",
                                                         "jsinject",
                                                         "stealth",
                                                         "urlblock",
                                                         "network",
                                                         "webrtc",
                                                         "jsonprune",
                                                         "xmlprune",
                                                         "noop",
                                                         "_"};
  if (!name.empty() && name.front() == '~') name.remove_prefix(1);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c == '_'; })) return true;
  return k.count(name) != 0;
}

// Where the options begin ("$" position), or npos: the first "$" whose first option has a
// known name, so "$" inside a pattern or inside a later option's value is skipped.
size_t options_start(std::string_view rule) {
  for (size_t d = rule.find('$'); d != std::string_view::npos; d = rule.find('$', d + 1)) {
    std::string_view rest = rule.substr(d + 1);
    std::string_view first = rest.substr(0, rest.find_first_of(",="));
    if (known_option(first)) return d;
  }
  // A whole regular expression: "$" is its end anchor.
  if (rule.size() > 2 && rule.front() == '/' && rule.back() == '/') return std::string_view::npos;
  return rule.rfind('$');
}

template <typename F>
void split(std::string_view s, char sep, F&& f) {
  while (true) {
    size_t p = s.find(sep);
    f(s.substr(0, p));
    if (p == std::string_view::npos) return;
    s.remove_prefix(p + 1);
  }
}

// Whether one option of a rule is `badfilter` (any case, surrounding blanks allowed).
bool is_badfilter_option(std::string_view o) {
  o = trim(o);
  constexpr std::string_view kName = "badfilter";
  if (o.size() != kName.size()) return false;
  for (size_t i = 0; i < o.size(); ++i)
    if (lower(o[i]) != kName[i]) return false;
  return true;
}

// A host or domain as the URL layer writes it: a name written in Unicode in its ASCII
// (punycode) form, lower-cased. nullopt when it cannot be converted.
std::optional<std::string> ascii_host(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(host);
    for (char& c : out) c = lower(c);
    return out;
  }
  return url::idna_to_ascii(host);
}

struct ParsedRule {
  bool exception = false;
  bool important = false;
  bool badfilter = false;
  bool redirect_rule = false;
  uint32_t flags = 0;
  uint32_t types = 0;
  std::string pattern;
  std::string regex;
  std::string redirect;
  std::vector<DomainEntry> domains, to;
};

enum class ParseOutcome { Ok, Unsupported, Invalid };

bool parse_domains(std::string_view value, bool negate_all, std::vector<DomainEntry>& out) {
  bool ok = true;
  split(value, '|', [&](std::string_view d) {
    d = trim(d);
    if (d.empty()) return;
    bool neg = false;
    if (d.front() == '~') {
      neg = true;
      d.remove_prefix(1);
    }
    if (negate_all) neg = !neg;
    if (d.empty() || d.front() == '/') {  // regex domains are not supported
      ok = false;
      return;
    }
    bool entity = d.size() > 2 && d.substr(d.size() - 2) == ".*";
    if (entity) d.remove_suffix(2);
    auto ascii = ascii_host(d);
    if (!ascii) {
      ok = false;
      return;
    }
    out.push_back(DomainEntry{domain_hash(*ascii), neg, entity});
  });
  return ok;
}

ParseOutcome parse_options(std::string_view opts, ParsedRule& r) {
  uint32_t include = 0, exclude = 0;
  ParseOutcome out = ParseOutcome::Ok;
  split(opts, ',', [&](std::string_view o) {
    if (out != ParseOutcome::Ok) return;
    o = trim(o);
    if (o.empty()) return;
    bool neg = o.front() == '~';
    if (neg) o.remove_prefix(1);
    std::string_view name = o, value;
    size_t eq = o.find('=');
    if (eq != std::string_view::npos) {
      name = o.substr(0, eq);
      value = o.substr(eq + 1);
    }
    std::string lname(name);
    for (char& c : lname) c = lower(c);
    if (uint32_t bit = type_option_bit(lname)) {
      (neg ? exclude : include) |= bit;
    } else if (lname == "all" && !neg) {
      include |= kTAll;
    } else if (lname == "third-party" || lname == "3p") {
      r.flags |= neg ? kFFirstParty : kFThirdParty;
    } else if (lname == "first-party" || lname == "1p") {
      r.flags |= neg ? kFThirdParty : kFFirstParty;
    } else if (lname == "strict3p" && !neg) {
      r.flags |= kFStrict3p;
    } else if (lname == "strict1p" && !neg) {
      r.flags |= kFStrict1p;
    } else if ((lname == "domain" || lname == "from") && !neg && !value.empty()) {
      if (!parse_domains(value, false, r.domains)) out = ParseOutcome::Unsupported;
    } else if (lname == "to" && !neg && !value.empty()) {
      if (!parse_domains(value, false, r.to)) out = ParseOutcome::Unsupported;
    } else if (lname == "denyallow" && !neg && !value.empty()) {
      if (!parse_domains(value, true, r.to)) out = ParseOutcome::Unsupported;
    } else if (lname == "match-case" && !neg) {
      r.flags |= kFMatchCase;
    } else if (lname == "important" && !neg) {
      r.important = true;
    } else if (lname == "badfilter" && !neg) {
      r.badfilter = true;
    } else if ((lname == "redirect" || lname == "redirect-rule") && !neg && !value.empty()) {
      r.redirect = std::string(value);
      r.redirect_rule = lname == "redirect-rule";
    } else if ((lname == "empty" || lname == "mp4") && !neg) {
      r.redirect = lname == "empty" ? "empty" : "noopmp4-1s";
    } else if (lname == "reason" || lname == "collapse" ||
               std::all_of(lname.begin(), lname.end(), [](char c) { return c == '_'; })) {
      // Notes for people and old hints that change nothing about a request.
    } else {
      // csp=, removeparam=, header=, method=, replace=, generichide, elemhide, ...:
      // these do something other than block a request, or need data we do not have.
      out = ParseOutcome::Unsupported;
    }
  });
  if (out != ParseOutcome::Ok) return out;
  if (include) {
    r.types = include & ~exclude;
  } else {
    r.types = kTDefault & ~exclude;
  }
  return ParseOutcome::Ok;
}

bool has_regex_meta(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 < s.size() && s[i + 1] == '/') {
        ++i;
        continue;
      }
      return true;
    }
    if (std::strchr("^$.|?*+()[]{}", c)) return true;
  }
  return false;
}

ParseOutcome parse_rule(std::string_view line, ParsedRule& r) {
  if (line.substr(0, 2) == "@@") {
    r.exception = true;
    line.remove_prefix(2);
  }
  std::string_view pat = line;
  size_t d = options_start(line);
  if (d != std::string_view::npos) {
    pat = line.substr(0, d);
    ParseOutcome o = parse_options(line.substr(d + 1), r);
    if (o != ParseOutcome::Ok) return o;
  } else {
    r.types = kTDefault;
  }
  if (pat.find_first_of(" \t") != std::string_view::npos) return ParseOutcome::Invalid;

  if (pat.size() > 2 && pat.front() == '/' && pat.back() == '/') {
    std::string_view body = pat.substr(1, pat.size() - 2);
    if (has_regex_meta(body)) {
      r.flags |= kFRegex;
      r.regex = std::string(body);
      return ParseOutcome::Ok;
    }
    // "/ads/" in regex form with nothing but literal text: a plain substring.
    std::string plain;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\\') ++i;
      if (i < body.size()) plain += body[i];
    }
    r.pattern = std::move(plain);
  } else {
    bool anchored = false;
    if (pat.substr(0, 2) == "||") {
      r.flags |= kFHostAnchor;
      pat.remove_prefix(2);
      anchored = true;
    } else if (!pat.empty() && pat.front() == '|') {
      r.flags |= kFLeftAnchor;
      pat.remove_prefix(1);
      anchored = true;
    }
    if (!pat.empty() && pat.back() == '|') {
      r.flags |= kFRightAnchor;
      pat.remove_suffix(1);
      anchored = true;
    }
    // An anchor with nothing to anchor ("||", "|", "||$image") is a broken rule, not one
    // that matches every request.
    if (anchored && pat.empty()) return ParseOutcome::Invalid;
    // The host of a "||" rule written in Unicode, converted the way URLs carry it.
    std::string converted;
    if (r.flags & kFHostAnchor) {
      const size_t host_end = std::min(pat.find_first_of("^/*?:|"), pat.size());
      const std::string_view host = pat.substr(0, host_end);
      if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        auto ascii = ascii_host(host);
        if (!ascii) return ParseOutcome::Invalid;
        converted = *ascii;
        converted += pat.substr(host_end);
        pat = converted;
      }
    }
    // Stars at either end only remove the anchor there.
    if (!pat.empty() && pat.front() == '*') r.flags &= ~(kFHostAnchor | kFLeftAnchor);
    while (!pat.empty() && pat.front() == '*') pat.remove_prefix(1);
    if (!pat.empty() && pat.back() == '*') r.flags &= ~kFRightAnchor;
    while (!pat.empty() && pat.back() == '*') pat.remove_suffix(1);
    r.pattern = std::string(pat);
    // "|" inside a pattern is an ordinary character only in theory; lists never mean it.
  }
  if (!(r.flags & kFMatchCase))
    for (char& c : r.pattern) c = lower(c);
  if (r.pattern.find('^') != std::string::npos) r.flags |= kFHasCaret;
  if (r.pattern.find('*') != std::string::npos) r.flags |= kFHasStar;
  return ParseOutcome::Ok;
}

// The whole tokens any URL matched by this plain pattern must contain: runs of token
// characters with a known edge on both sides (a separator character, "^", or an anchor).
void pattern_tokens(std::string_view p, uint32_t flags, std::vector<std::string_view>& out) {
  size_t i = 0;
  while (i < p.size()) {
    if (!is_token_char(lower(p[i]))) {
      ++i;
      continue;
    }
    size_t s = i;
    while (i < p.size() && is_token_char(lower(p[i]))) ++i;
    bool left = s > 0 ? p[s - 1] != '*' : (flags & (kFHostAnchor | kFLeftAnchor)) != 0;
    bool right = i < p.size() ? p[i] != '*' : (flags & kFRightAnchor) != 0;
    if (left && right) out.push_back(p.substr(s, i - s));
  }
}

// The same for a regular expression, read conservatively: only literal text outside
// groups and classes, in an expression without top-level alternatives, edged by literal
// separators or the "^"/"$" anchors, and not followed by a quantifier.
void regex_tokens(std::string_view re, std::vector<std::string>& out) {
  int depth = 0;
  for (size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      while (i < re.size() && re[i] != ']') i += re[i] == '\\' ? 2 : 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      return;
    }
  }
  auto quantifier = [&](size_t j) { return j < re.size() && std::strchr("?*+{", re[j]) != nullptr; };
  std::string run;
  bool run_left = false;
  bool prev_known = !re.empty() && re[0] == '^';
  depth = 0;
  for (size_t i = prev_known ? 1 : 0; i < re.size(); ++i) {
    char c = re[i];
    char lc = lower(c);
    if (depth == 0 && is_token_char(lc)) {
      if (run.empty()) run_left = prev_known;
      run += lc;
      continue;
    }
    if (quantifier(i)) {  // changes the run's last character: the run is no whole token
      run.clear();
      prev_known = false;
      if (c == '{') {
        size_t close = re.find('}', i);
        if (close == std::string_view::npos) return;
        i = close;
      }
      continue;
    }
    bool known = false;
    if (c == '\\' && i + 1 < re.size()) {
      char n = re[i + 1];
      known = depth == 0 && !((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9')) &&
              !quantifier(i + 2);
      ++i;
    } else if (c == '$' && i + 1 == re.size()) {
      known = depth == 0;
    } else if (c == '[') {
      while (i < re.size() && re[i] != ']') i += re[i] == '\\' ? 2 : 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (!std::strchr("^$.|{}", c)) {
      known = depth == 0 && !quantifier(i + 1);
    }
    if (!run.empty() && run_left && known) out.push_back(run);
    run.clear();
    prev_known = known;
  }
}

const std::unordered_set<std::string_view>& common_tokens() {
  // Tokens nearly every URL has: a rule filed under one would be tried for almost every
  // request.
  static const std::unordered_set<std::string_view> k = {"http", "https", "www", "com", "net", "org",
                                                         "js",   "html",  "php", "ws",  "wss"};
  return k;
}

}  // namespace

// ---------------------------------------------------------------------------------------
FilterEngine::FilterEngine() : impl_(std::make_unique<Impl>()) {}
FilterEngine::~FilterEngine() = default;

std::unique_ptr<const FilterEngine> FilterEngine::build(std::span<const std::string_view> lines, BuildStats* out) {
  std::unique_ptr<const FilterEngine> engine = build_engine(lines, out);
#ifdef __GLIBC__
  // The build's scratch (parsed rules, key counts) is freed by now; hand those pages back
  // rather than keep them for the life of the process.
  malloc_trim(0);
#endif
  return engine;
}

std::unique_ptr<const FilterEngine> FilterEngine::build_engine(std::span<const std::string_view> lines,
                                                               BuildStats* out) {
  std::unique_ptr<FilterEngine> engine(new FilterEngine());
  psl();  // load the suffix list now, not on the first request that needs it
  Impl& im = *engine->impl_;
  BuildStats& st = engine->stats_;
  st.lines = lines.size();

  // Pass 1: sort the lines out; collect what `badfilter` rules cancel.
  std::vector<std::pair<uint32_t, std::string_view>> network;
  std::vector<std::string> cancelled_text;
  std::unordered_set<std::string_view> cancelled;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = trim(lines[i]);
    if (l.empty() || l.front() == '!' || (l.front() == '[' && l.back() == ']')) {
      ++st.comments;
      continue;
    }
    if (is_cosmetic(l)) {
      ++st.cosmetic;
      continue;
    }
    network.emplace_back(static_cast<uint32_t>(i), l);
    size_t d = options_start(l);
    if (d == std::string_view::npos) continue;
    // The rule a `badfilter` rule cancels: the same text without that option. The option is
    // recognised by its name only, so "$domain=badfilter.com" is an ordinary rule.
    bool badfilter = false;
    std::string opts;
    split(l.substr(d + 1), ',', [&](std::string_view o) {
      if (is_badfilter_option(o)) {
        badfilter = true;
        return;
      }
      if (!opts.empty()) opts += ',';
      opts += o;
    });
    if (badfilter) {
      std::string target(l.substr(0, d));
      if (!opts.empty()) target += "$" + opts;
      cancelled_text.push_back(std::move(target));
    }
  }

  for (const std::string& t : cancelled_text) cancelled.insert(t);

  struct Pending {
    uint32_t kind;
    Rule rule;
    uint32_t tok_begin = 0, tok_end = 0;  // into `toks`
    uint32_t host_len = 0;                // "||host^..." / "||host/...": the host, a prefix of the pattern
  };
  // A candidate key: a whole token, scored once.
  struct Tok {
    uint32_t hash;
    uint32_t penalty;
  };
  std::vector<Pending> pending;
  pending.reserve(network.size());
  std::vector<Tok> toks;
  toks.reserve(network.size() * 4);
  CountMap freq(network.size() * 2), host_freq(network.size());
  std::unordered_map<std::string, int32_t> redirect_ids;
  const auto& common = common_tokens();
  auto add_token = [&](std::string_view t) {
    uint32_t h = token_hash(t);
    // Rarity among rules is not all: short, numeric and common tokens are in many URLs.
    uint32_t penalty = t.size() == 1 ? 16000 : t.size() == 2 ? 1600 : 0;
    if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) penalty += 8000;
    if (common.count(t)) penalty = 1u << 30;
    toks.push_back(Tok{h, penalty});
    ++freq[h];
  };
  std::vector<std::string_view> scratch_tokens;
  std::vector<std::string> regex_token_storage;
  ParsedRule pr;  // reused: its buffers keep their capacity from rule to rule

  for (auto& [line_no, l] : network) {
    if (!cancelled.empty() && cancelled.count(l)) {
      ++st.badfiltered;
      continue;
    }
    pr.exception = pr.important = pr.badfilter = pr.redirect_rule = false;
    pr.flags = pr.types = 0;
    pr.pattern.clear();
    pr.regex.clear();
    pr.redirect.clear();
    pr.domains.clear();
    pr.to.clear();
    ParseOutcome o = parse_rule(l, pr);
    if (o == ParseOutcome::Unsupported) {
      ++st.unsupported;
      continue;
    }
    if (o == ParseOutcome::Invalid) {
      ++st.invalid;
      continue;
    }
    if (pr.badfilter) continue;  // counted with the rules it cancels
    if (pr.domains.size() > 65535 || pr.to.size() > 65535) {
      ++st.invalid;  // more domains than a rule can hold: leave it out rather than cut its list
      continue;
    }
    if (pr.exception && (pr.redirect_rule || !pr.redirect.empty())) {
      ++st.unsupported;  // exceptions to redirects only: they never unblock
      continue;
    }
    Pending p;
    p.rule.line = line_no;
    p.rule.types = pr.types;
    p.rule.flags = pr.flags;
    p.tok_begin = static_cast<uint32_t>(toks.size());
    if (pr.flags & kFRegex) {
      RE2::Options ro;
      ro.set_log_errors(false);
      ro.set_case_sensitive((pr.flags & kFMatchCase) != 0);
      ro.set_max_mem(1 << 20);
      auto re = std::make_unique<RE2>(pr.regex, ro);
      if (!re->ok()) {
        ++st.invalid;
        continue;
      }
      p.rule.regex = static_cast<int32_t>(im.regexes.size());
      im.regexes.push_back(std::move(re));
      regex_token_storage.clear();
      regex_tokens(pr.regex, regex_token_storage);
      for (const auto& t : regex_token_storage) add_token(t);
      ++st.regex_rules;
    } else {
      p.rule.pat_off = static_cast<uint32_t>(im.patterns.size());
      p.rule.pat_len = static_cast<uint32_t>(pr.pattern.size());
      im.patterns += pr.pattern;
      if (pr.flags & kFHostAnchor) {
        size_t e = pr.pattern.find_first_of("^/*:|?");
        if (e != std::string::npos && e > 0 && (pr.pattern[e] == '^' || pr.pattern[e] == '/') && pr.pattern[0] != '.')
          p.host_len = static_cast<uint32_t>(e);
      }
      scratch_tokens.clear();
      pattern_tokens(pr.pattern, pr.flags, scratch_tokens);
      for (auto t : scratch_tokens) add_token(t);
    }
    p.tok_end = static_cast<uint32_t>(toks.size());
    if (!pr.domains.empty()) {
      p.rule.dom_off = static_cast<uint32_t>(im.domains.size());
      p.rule.dom_len = static_cast<uint16_t>(pr.domains.size());
      im.domains.insert(im.domains.end(), pr.domains.begin(), pr.domains.begin() + p.rule.dom_len);
    }
    if (!pr.to.empty()) {
      p.rule.to_off = static_cast<uint32_t>(im.domains.size());
      p.rule.to_len = static_cast<uint16_t>(pr.to.size());
      im.domains.insert(im.domains.end(), pr.to.begin(), pr.to.begin() + p.rule.to_len);
    }
    if (!pr.redirect.empty()) {
      auto [it, fresh] = redirect_ids.try_emplace(pr.redirect, static_cast<int32_t>(im.redirects.size()));
      if (fresh) im.redirects.push_back(pr.redirect);
      p.rule.redirect = it->second;
    }
    p.kind = pr.exception ? kException : pr.important ? kImportant : pr.redirect_rule ? kRedirectRule : kBlock;
    if (p.kind == kRedirectRule) im.has_redirect_rules = true;
    if (p.host_len) ++host_freq[fold(domain_hash(std::string_view(pr.pattern).substr(0, p.host_len)))];
    ++st.network_rules;
    if (pr.exception) ++st.exception_rules;
    pending.push_back(p);
  }

  // Pass 2: file every rule under its rarest key: the fewer rules share a key, the fewer
  // a request must try.
  std::vector<std::pair<uint32_t, Entry>> host_keys, token_keys, domain_keys, entity_keys;
  RuleSet& set = im.set;
  set.rules.reserve(pending.size());
  for (Pending& p : pending) {
    uint64_t bits = 0;
    for (uint32_t i = p.tok_begin; i < p.tok_end; ++i) bits |= token_bit(toks[i].hash);
    Entry id{static_cast<uint32_t>(set.rules.size()) | (p.kind << kKindShift), p.rule.types, bits};
    set.rules.push_back(p.rule);
    uint32_t best = 0;
    uint64_t best_score = std::numeric_limits<uint64_t>::max();
    for (uint32_t i = p.tok_begin; i < p.tok_end; ++i) {
      uint64_t score = freq[toks[i].hash] * 16ull + toks[i].penalty;
      if (score < best_score) {
        best_score = score;
        best = toks[i].hash;
      }
    }
    if (p.host_len) {
      uint32_t hk = fold(domain_hash(std::string_view(im.patterns).substr(p.rule.pat_off, p.host_len)));
      // A host narrows better than a token of the same rarity: fewer URLs have it.
      if (host_freq[hk] * 8ull <= best_score) {
        host_keys.emplace_back(hk, id);
        continue;
      }
    }
    bool common_only = best_score >= (1ull << 30);
    auto doms = std::span(im.domains).subspan(p.rule.dom_off, p.rule.dom_len);
    bool has_positive = std::any_of(doms.begin(), doms.end(), [](const DomainEntry& d) { return !d.negated; });
    auto to = std::span(im.domains).subspan(p.rule.to_off, p.rule.to_len);
    bool to_plain = std::any_of(to.begin(), to.end(), [](const DomainEntry& d) { return !d.negated; }) &&
                    std::none_of(to.begin(), to.end(), [](const DomainEntry& d) { return !d.negated && d.entity; });
    if (p.tok_end > p.tok_begin && !(common_only && has_positive)) {
      token_keys.emplace_back(best, id);
    } else if (has_positive) {
      // Every source this rule applies to is under one of its domains (or, for "name.*",
      // has name before its public suffix).
      for (const DomainEntry& d : doms) {
        if (!d.negated) (d.entity ? entity_keys : domain_keys).emplace_back(fold(d.hash), id);
      }
    } else if (to_plain) {
      // Every request this rule applies to goes to a host under one of its `to=` domains.
      for (const DomainEntry& d : to)
        if (!d.negated) host_keys.emplace_back(fold(d.hash), id);
    } else {
      set.fallback.push_back(id);
      ++st.fallback_rules;
    }
  }
  set.by_host.build(host_keys);
  set.by_token.build(token_keys);
  set.by_domain.build(domain_keys);
  set.by_entity.build(entity_keys);
  im.patterns.shrink_to_fit();
  im.domains.shrink_to_fit();

  if (out) *out = st;
  return engine;
}

// ---------------------------------------------------------------------------------------
namespace {

// Scratch space for one request: on the stack for every URL of normal length; a longer
// URL uses a per-thread buffer that grows once to the longest URL seen.
struct Scratch {
  static constexpr size_t kUrl = 4096;
  static constexpr size_t kTokens = kUrl / 2 + 1;
  char lbuf[kUrl];
  uint32_t tokens[kTokens];
  char* lower = lbuf;
  uint32_t* toks = tokens;
  explicit Scratch(size_t url_len) {
    if (url_len > kUrl) {
      thread_local std::vector<char> big_l;
      thread_local std::vector<uint32_t> big_t;
      if (big_l.size() < url_len) big_l.resize(url_len);
      if (big_t.size() < url_len / 2 + 1) big_t.resize(url_len / 2 + 1);
      lower = big_l.data();
      toks = big_t.data();
    }
  }
};

}  // namespace

MatchResult FilterEngine::match(std::string_view url, std::string_view source_url, RequestType type) const {
  Scratch sc(url.size());
  Req q;
  if (!impl_->prepare(q, url, source_url, type_bit(type), sc.lower, sc.toks)) return {};
  return impl_->run(q);
}

MatchResult FilterEngine::match(std::string_view url, std::string_view source_url, std::string_view type_name) const {
  Scratch sc(url.size());
  Req q;
  if (!impl_->prepare(q, url, source_url, type_bit_from_name(type_name), sc.lower, sc.toks)) return {};
  return impl_->run(q);
}

std::vector<uint32_t> FilterEngine::matching_lines(std::string_view url, std::string_view source_url,
                                                   std::string_view type_name) const {
  std::vector<uint32_t> lines;
  Scratch sc(url.size());
  Req q;
  if (!impl_->prepare(q, url, source_url, type_bit_from_name(type_name), sc.lower, sc.toks)) return lines;
  uint32_t kinds = 0xF;
  impl_->each_match(kinds, q, [&](const Rule& r, uint32_t) {
    lines.push_back(r.line);
    return false;
  });
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

std::string_view request_type_name(RequestType type) {
  switch (type) {
    case RequestType::Document: return "document";
    case RequestType::Subdocument: return "subdocument";
    case RequestType::Script: return "script";
    case RequestType::Stylesheet: return "stylesheet";
    case RequestType::Image: return "image";
    case RequestType::Font: return "font";
    case RequestType::Media: return "media";
    case RequestType::XmlHttpRequest: return "xmlhttprequest";
    case RequestType::Websocket: return "websocket";
    case RequestType::Other: return "other";
    case RequestType::Ping: return "ping";
    case RequestType::Object: return "object";
  }
  return "other";
}

}  // namespace velko::blocker

// ---------------------------------------------------------------------------------------
// The byte form. Everything the build made is written as it lies, except the regular
// expressions (their source and case flag: RE2 objects are compiled again) and the domain
// entries (their flags as bytes, so no byte read back is ever taken as a bool).
namespace velko::blocker {

void FilterEngine::save(std::string& out) const {
  const Impl& im = *impl_;
  bytes::Writer w(out);
  w.pod(stats_);
  w.text(im.patterns);
  w.pod(static_cast<uint64_t>(im.domains.size()));
  for (const DomainEntry& d : im.domains) {
    w.pod(d.hash);
    w.pod(static_cast<uint8_t>((d.negated ? 1 : 0) | (d.entity ? 2 : 0)));
  }
  w.pod(static_cast<uint64_t>(im.regexes.size()));
  for (const auto& re : im.regexes) {
    w.pod(static_cast<uint8_t>(re->options().case_sensitive() ? 1 : 0));
    w.text(re->pattern());
  }
  w.pod(static_cast<uint64_t>(im.redirects.size()));
  for (const std::string& r : im.redirects) w.text(r);
  w.pod(static_cast<uint8_t>(im.has_redirect_rules ? 1 : 0));
  w.array(im.set.rules);
  im.set.by_host.save(w);
  im.set.by_token.save(w);
  im.set.by_entity.save(w);
  im.set.by_domain.save(w);
  w.array(im.set.fallback);
}

std::unique_ptr<const FilterEngine> FilterEngine::load(bytes::Reader& r) {
  std::unique_ptr<FilterEngine> engine(new FilterEngine());
  Impl& im = *engine->impl_;
  uint64_t n = 0;
  if (!r.pod(engine->stats_) || !r.text(im.patterns) || !r.pod(n) || n > r.left() / 9) return nullptr;
  im.domains.resize(n);
  for (DomainEntry& d : im.domains) {
    uint8_t flags = 0;
    if (!r.pod(d.hash) || !r.pod(flags) || flags > 3) return nullptr;
    d.negated = flags & 1;
    d.entity = flags & 2;
  }
  if (!r.pod(n) || n > r.left() / 9) return nullptr;
  im.regexes.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t case_sensitive = 0;
    std::string pattern;
    if (!r.pod(case_sensitive) || case_sensitive > 1 || !r.text(pattern)) return nullptr;
    RE2::Options ro;
    ro.set_log_errors(false);
    ro.set_case_sensitive(case_sensitive != 0);
    ro.set_max_mem(1 << 20);
    auto re = std::make_unique<RE2>(pattern, ro);
    if (!re->ok()) return nullptr;
    im.regexes.push_back(std::move(re));
  }
  if (!r.pod(n) || n > r.left() / 8) return nullptr;
  im.redirects.resize(n);
  for (std::string& text : im.redirects)
    if (!r.text(text)) return nullptr;
  uint8_t has_redirect_rules = 0;
  if (!r.pod(has_redirect_rules) || has_redirect_rules > 1) return nullptr;
  im.has_redirect_rules = has_redirect_rules != 0;
  RuleSet& set = im.set;
  if (!r.array(set.rules) || !set.by_host.load(r) || !set.by_token.load(r) || !set.by_entity.load(r) ||
      !set.by_domain.load(r) || !r.array(set.fallback))
    return nullptr;

  // Every offset must stay inside its table: a file that passed the checksum but came
  // from a faulty writer must not make a request read out of bounds.
  for (const Rule& rule : set.rules) {
    if (uint64_t{rule.pat_off} + rule.pat_len > im.patterns.size() ||
        uint64_t{rule.dom_off} + rule.dom_len > im.domains.size() ||
        uint64_t{rule.to_off} + rule.to_len > im.domains.size() || rule.regex < -1 ||
        rule.regex >= static_cast<int64_t>(im.regexes.size()) || rule.redirect < -1 ||
        rule.redirect >= static_cast<int64_t>(im.redirects.size()) || ((rule.flags & kFRegex) && rule.regex < 0))
      return nullptr;
  }
  auto ids_ok = [&](std::span<const Entry> ids) {
    return std::all_of(ids.begin(), ids.end(), [&](const Entry& e) { return (e.id & kIndexMask) < set.rules.size(); });
  };
  if (!ids_ok(set.by_host.entries()) || !ids_ok(set.by_token.entries()) || !ids_ok(set.by_entity.entries()) ||
      !ids_ok(set.by_domain.entries()) || !ids_ok(set.fallback))
    return nullptr;
  psl();  // as after a build: not on the first request that needs it
  return engine;
}

}  // namespace velko::blocker

namespace velko::blocker {

std::string_view name_before_public_suffix(std::string_view host) {
  char buf[256];
  if (!to_cstr(host, buf)) return {};
  const char* suffix = psl_unregistrable_domain(psl(), buf);
  if (!suffix) return {};
  size_t cut = static_cast<size_t>(suffix - buf);
  if (cut < 2) return {};
  return host.substr(0, cut - 1);
}

}  // namespace velko::blocker
