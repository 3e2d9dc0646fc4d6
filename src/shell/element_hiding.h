#pragma once

// Element hiding in content documents: the style sheets of the lists' "##" rules, as
// scripts the content profile runs in our own world when a document is created.
//
// A navigation's scripts must be in the renderer before its document exists, and a
// cross-site navigation's renderer may be started before the navigation is even asked
// about. So the scripts are the profile's, which reach every renderer at once: one for the
// generic sheet (every http(s) main frame) and one per host that needs more than that (its
// own selectors, a `$generichide` / `$elemhide` exception, protection switched off), each
// run only in documents of its host. A host that needs nothing has no script, and the
// number of host scripts is capped, the least recently navigated going first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "blocker/blocker.h"
#include "shell/shield.h"

namespace velko {

// One change to the content profile's document scripts: the script `name` gets `source`,
// or goes when `source` is empty. The source starts with the header that names the
// addresses it runs in; `subframes` says whether it runs in frames as well.
struct DocumentScript {
  std::string name;
  std::string source;
  bool subframes = false;
  bool operator==(const DocumentScript&) const = default;
};

// The generic sheet split for the page: selectors that start with a class or an id can
// only match where an element with that class or id exists, so they travel keyed by it
// (".ad-box" -> its rules) and a document applies a key's rules once it has such an
// element; parsing every generic rule in every document costs far more than looking its
// classes and ids up. The rest (`eager_css`) applies at once.
struct GenericHiding {
  std::string eager_css;
  std::string keyed_json;  // {"token": "css", ...}
};
GenericHiding split_generic_css(std::string_view css);

// The class or id a selector starts with (".ad", "#banner"), when every element the
// selector matches must carry it; empty otherwise.
std::string_view leading_token(std::string_view selector);

class ElementHiding {
 public:
  // `blocker`: the engine whose element-hiding part is applied (swapped by the list keeper),
  // and whose switch turns hiding off. `runtime`: the page side (element_hiding.js), which
  // every script carries before its data.
  ElementHiding(std::shared_ptr<const blocker::AdblockEngine> blocker,
                std::shared_ptr<const ShieldExemptions> exemptions, std::string runtime, size_t max_hosts = 64);

  // A navigation a content view accepted, before its document exists: `url` is where it
  // goes, `top_url` the address of the page a frame belongs to (ignored for a main frame).
  // The changes to make to the profile's scripts, usually none. Runs on the thread that
  // decides navigations, one call at a time.
  std::vector<DocumentScript> on_navigation(std::string_view url, bool main_frame, std::string_view top_url);

  // The names of the host scripts in force, least recently used first (for tests).
  std::vector<std::string> host_scripts() const;

  static constexpr std::string_view kGenericScript = "velko-hide";
  static constexpr std::string_view kHostScriptPrefix = "velko-hide:";

 private:
  // The host's data for its script: "" when the generic sheet alone is right for it.
  std::string host_data(std::string_view url, const std::string& host);
  // The host's own selectors and scoped exclusions as JSON members, from a cache that
  // lives as long as the engine.
  const std::string& host_part(const std::string& host);
  void set_host(const std::string& host, std::string source, std::vector<DocumentScript>& changes);

  std::shared_ptr<const blocker::AdblockEngine> blocker_;
  std::shared_ptr<const ShieldExemptions> exemptions_;
  std::string runtime_;
  size_t max_hosts_;

  std::shared_ptr<const blocker::CosmeticEngine> engine_;  // the one the scripts in force come from
  bool on_ = false;
  struct HostScript {
    std::string source;
    uint64_t used = 0;
  };
  std::map<std::string, HostScript, std::less<>> hosts_;
  uint64_t clock_ = 0;
  std::unordered_map<std::string, std::string> parts_;
};

// Whether `host` can be written into a script header and a match pattern as it is:
// lower-case letters, digits, '-', '_' and '.', as the engine gives host names.
bool plain_host(std::string_view host);

}  // namespace velko
