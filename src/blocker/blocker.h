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
#include "blocker/cosmetic.h"
#include "blocker/filter_engine.h"

namespace velko::blocker {

struct CheckResult {
  bool matched = false;  // block the request
  // The rule's redirect text, if it has one (a copy: the engine may be replaced while the
  // caller holds it). The shell ignores it.
  std::optional<std::string> redirect;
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
// after the build and safe to match from any number of threads at once. A rebuilt engine
// (the lists changed) replaces it atomically; a check in flight keeps the one it took.
class AdblockEngine final : public Blocker {
 public:
  explicit AdblockEngine(std::shared_ptr<const FilterEngine> engine) : engine_(std::move(engine)) {}
  CheckResult check(std::string_view url, std::string_view source_url, RequestType type) const override;
  bool is_enabled() const override;
  void set_enabled(bool enabled) override;
  // The engine in force; the reference holds until the next `replace_engine`.
  const FilterEngine& engine() const { return *engine_.load(); }
  std::shared_ptr<const FilterEngine> current() const { return engine_.load(); }
  void replace_engine(std::shared_ptr<const FilterEngine> engine) { engine_.store(std::move(engine)); }
  // The element-hiding engine of the same lists; null while only the embedded list holds
  // (its small style of the content script does that part).
  std::shared_ptr<const CosmeticEngine> cosmetic() const { return cosmetic_.load(); }
  void replace_cosmetic(std::shared_ptr<const CosmeticEngine> engine) { cosmetic_.store(std::move(engine)); }

 private:
  std::atomic<std::shared_ptr<const FilterEngine>> engine_;
  std::atomic<std::shared_ptr<const CosmeticEngine>> cosmetic_;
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
