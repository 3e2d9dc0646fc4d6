/*
 * Decides whether a request is blocked, and builds the blocker that decides it. load_embedded
 * hands the embedded text to load_list, which goes through build_adblock_engine and rule_lines to
 * a FilterEngine, or falls back to NoopBlocker when no rule line is left. An AdblockEngine check
 * reads the enabled flag under a shared lock, then matches against whichever engine is current.
 */
#include "blocker/blocker.h"

#include <mutex>

#include "base/log.h"
#include "base/text.h"

namespace velko::blocker {

namespace {
constexpr velko::log::Logger kLog("velko_blocker");
}

CheckResult AdblockEngine::check(std::string_view url, std::string_view source_url, RequestType type) const {
  {
    // The lock ends with this block, so set_enabled may wait for a flag read but not for a match.
    std::shared_lock lock(flag_lock_);
    if (!enabled_) return {};
  }
  if (source_url.empty()) source_url = kPlaceholderSource;
  // An unparsable request URL matches nothing (the engine checks that first).
  std::shared_ptr<const FilterEngine> engine = engine_.load();
  // The local shared_ptr keeps this engine alive through the match and the copy of the redirect
  // below, even if replace_engine runs meanwhile.
  MatchResult m = engine->match(url, source_url, request_type_name(type));
  CheckResult r;
  r.matched = m.blocked;
  if (m.blocked && !m.redirect.empty()) r.redirect = std::string(m.redirect);
  return r;
}

bool AdblockEngine::is_enabled() const {
  std::shared_lock lock(flag_lock_);
  return enabled_;
}

void AdblockEngine::set_enabled(bool enabled) {
  std::unique_lock lock(flag_lock_);
  enabled_ = enabled;
}

bool NoopBlocker::is_enabled() const {
  std::shared_lock lock(flag_lock_);
  return enabled_;
}

void NoopBlocker::set_enabled(bool enabled) {
  std::unique_lock lock(flag_lock_);
  enabled_ = enabled;
}

std::vector<std::string> rule_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view piece = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    piece = trim_unicode(piece);
    // Tested after trimming, so an indented "!" line is dropped too.
    if (piece.empty() || piece.front() == '!') continue;
    out.emplace_back(piece);
  }
  return out;
}

Result<std::shared_ptr<AdblockEngine>> build_adblock_engine(std::string_view list_text) {
  std::vector<std::string> lines = rule_lines(list_text);
  if (lines.empty()) return Error("üres builtin_filters");
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return std::make_shared<AdblockEngine>(FilterEngine::build(views));
}

std::shared_ptr<Blocker> load_list(std::string_view list_text) {
  auto built = build_adblock_engine(list_text);
  if (!built) {
    kLog.warn("VELKO blocker: beágyazott lista betöltése sikertelen — noop", {{"error", built.error()}});
    return std::make_shared<NoopBlocker>();
  }
  // Moving built picks the rvalue value(), which lets the pointer be moved out instead of copied.
  return std::move(built).value();
}

std::shared_ptr<Blocker> load_embedded() { return load_list(embedded_list()); }

}  // namespace velko::blocker
