#pragma once

// The blocker handle the shell shares with every content view's request handler: the
// filter engine built from the embedded list (`AdblockEngine`), or a blocker that never
// blocks when that list could not be loaded.

#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "blocker/filter_engine.h"

namespace velko::blocker {

struct CheckResult {
  bool matched = false;  // block the request
  // The rule's redirect text, if it has one. Points into the engine: valid while the
  // blocker lives. The shell ignores it.
  std::optional<std::string_view> redirect;
};

class Blocker {
 public:
  virtual ~Blocker() = default;
  virtual CheckResult check(std::string_view url, std::string_view source_url, RequestType type) const = 0;
  virtual bool is_enabled() const = 0;
  virtual void set_enabled(bool enabled) = 0;
};

// The built engine and the enabled flag. The flag sits behind a reader-writer lock so
// that checks never wait for each other on it. The engine needs no lock: it is immutable
// after the build and safe to match from any number of threads at once.
class AdblockEngine final : public Blocker {
 public:
  explicit AdblockEngine(std::unique_ptr<const FilterEngine> engine) : engine_(std::move(engine)) {}
  CheckResult check(std::string_view url, std::string_view source_url, RequestType type) const override;
  bool is_enabled() const override;
  void set_enabled(bool enabled) override;
  const FilterEngine& engine() const { return *engine_; }

 private:
  std::unique_ptr<const FilterEngine> engine_;
  mutable std::shared_mutex flag_lock_;
  bool enabled_ = true;
};

// Blocks nothing, whatever its flag says; the flag is kept so the settings page still
// reads back what it set.
class NoopBlocker final : public Blocker {
 public:
  CheckResult check(std::string_view, std::string_view, RequestType) const override { return {}; }
  bool is_enabled() const override;
  void set_enabled(bool enabled) override;

 private:
  mutable std::shared_mutex flag_lock_;
  bool enabled_ = false;
};

// The source used for a request that has no source document: a host under the reserved
// ".invalid" domain, which no real host shares, so every rule sees a request from
// another site.
inline constexpr std::string_view kPlaceholderSource = "https://no-source.invalid/";

// The embedded list, byte for byte.
std::string_view embedded_list();

// The rule lines of a list text: split at line feeds (one carriage return before each
// dropped), trimmed of Unicode white space, without empty and "!" lines.
std::vector<std::string> rule_lines(std::string_view list_text);

// Builds an `AdblockEngine` (enabled) from a list text; fails with "üres builtin_filters"
// when the text has no rule line.
Result<std::shared_ptr<AdblockEngine>> build_adblock_engine(std::string_view list_text);

// `build_adblock_engine`, or on failure the WARN line and the noop blocker. Never fails.
std::shared_ptr<Blocker> load_list(std::string_view list_text);

// `load_list` of the embedded list.
std::shared_ptr<Blocker> load_embedded();

}  // namespace velko::blocker
