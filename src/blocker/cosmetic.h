#pragma once

// Element hiding: the "##" rules of the lists and their "#@#" exceptions, generic and per
// site (a site named as a domain and its subdomains, or as "name.*" under any public
// suffix), with the `$generichide` and `$elemhide` exceptions of documents. The answer is
// selectors for a style sheet of `display: none !important`.
//
// Rules Chromium 102 cannot express as a plain selector (":has(", the procedural operators
// of some lists, scriptlets "+js(", HTML filters) are counted as unsupported and left out
// whole, never applied half-way. Immutable after the build; safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocker/filter_engine.h"

namespace velko::blocker {

struct CosmeticStats {
  size_t generic = 0;              // "##sel" rules kept
  size_t specific = 0;             // "site##sel" rules kept
  size_t exceptions = 0;           // "#@#" rules kept
  size_t document_exceptions = 0;  // `$generichide` / `$elemhide` rules
  size_t unsupported = 0;          // procedural operators, scriptlets, HTML filters, ...
  size_t invalid = 0;              // empty or unsafe selectors, unreadable domains
};

// The document exceptions that hold for one address.
struct DocumentExceptions {
  bool elemhide = false;     // `$elemhide`: nothing is hidden
  bool generichide = false;  // `$generichide`: the generic rules are off
};

// What the documents of one host get beside the generic sheet.
struct HostHiding {
  std::vector<std::string_view> selectors;  // the site's own selectors, sorted, each once
  std::vector<uint32_t> scoped_off;         // indices into scoped_generic() that do not hold here, ascending
};

// What a document at one address gets.
struct SiteCosmetics {
  bool generic = true;                      // the generic sheet applies (no `$generichide`)
  std::vector<std::string_view> selectors;  // the per-site selectors, sorted, each once
};

class CosmeticEngine {
 public:
  // Reads every line (network rules and comments are skipped).
  static std::unique_ptr<const CosmeticEngine> build(std::span<const std::string_view> lines,
                                                     CosmeticStats* stats = nullptr);

  // The per-site selectors of a host, sorted, each once: the site's own rules and the
  // generic rules that some site excepts or excludes (those cannot be in the shared
  // sheet), less the exceptions that hold here. Without `with_generic`, the site's own
  // rules only (the comparison with other engines).
  std::vector<std::string_view> site_selectors(std::string_view host, bool with_generic = true) const;

  // A document: `url` is its address. `$elemhide` empties the answer; `$generichide` turns
  // the generic sheet and the generic part of the per-site selectors off.
  SiteCosmetics for_document(std::string_view url) const;

  // The generic rules no exception anywhere touches, as one style sheet: one rule per
  // selector, so a selector the engine cannot parse costs only itself.
  const std::string& generic_css() const { return generic_css_; }

  // The generic selectors some site excepts or excludes, sorted, each once. They hold on
  // every host but those `host_hiding` names, so a page can take them as a second shared
  // sheet and drop a few, rather than carry them in every host's own part.
  const std::vector<std::string_view>& scoped_generic() const { return scoped_; }

  // The host's own selectors and the scoped generic ones that do not hold on it.
  HostHiding host_hiding(std::string_view host) const;

  // The `$elemhide` / `$generichide` exceptions of a document at `url`.
  DocumentExceptions document_exceptions(std::string_view url) const;

  const CosmeticStats& stats() const { return stats_; }

  void save(std::string& out) const;
  static std::unique_ptr<const CosmeticEngine> load(bytes::Reader& in);

  CosmeticEngine(const CosmeticEngine&) = delete;
  CosmeticEngine& operator=(const CosmeticEngine&) = delete;
  ~CosmeticEngine();

  struct Tables;

 private:
  CosmeticEngine();
  // Derives what the tables imply and the file does not carry (the scoped selectors).
  void index();
  std::unique_ptr<Tables> t_;
  std::vector<std::string_view> scoped_;
  std::vector<std::pair<uint32_t, uint32_t>> scoped_ids_;  // (selector id, index into scoped_), by id
  std::shared_ptr<const FilterEngine> generichide_, elemhide_;
  std::string generic_css_;
  CosmeticStats stats_;
};

// The style sheet of a list of selectors: "sel{display:none!important}" for each.
std::string hiding_css(std::span<const std::string_view> selectors);

// The host's part before its public suffix ("www.google" of "www.google.co.uk"); empty
// when the host has none (an IP address, a public suffix itself).
std::string_view name_before_public_suffix(std::string_view host);

}  // namespace velko::blocker
