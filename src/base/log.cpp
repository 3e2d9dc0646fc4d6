/*
 * Filters log events by target and level, formats the accepted ones as single text lines and sends
 * them to a sink or to standard error. Setup parses the directives into a filter and installs it
 * in one process-wide state together with a cached lowest level. A Logger call first asks whether
 * its target and level are enabled, and then has the line written. One mutex guards the
 * configuration and sink and also serialises output, so lines from different threads do not mix.
 */
#include "base/log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/text.h"

namespace velko::log {
namespace {

// `mu` guards both other members and is not recursive: code that holds it must not log.
struct State {
  std::mutex mu;
  Config config;
  Sink sink;
};

State& state() {
  static State* s = new State();  // never destroyed: threads may log during exit
  return *s;
}

// The lowest level any target lets through; lets `enabled` answer most calls without
// taking the lock.
std::atomic<int> g_floor{static_cast<int>(Level::Info)};

// An empty value is quoted so that it shows as key="" rather than a bare key=. Bytes from 0x80 up
// do not force quotes, so accented text stays plain.
bool needs_quotes(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v) {
    if (c <= 0x20 || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

void append_quoted(std::string& out, std::string_view v) {
  out += '"';
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Other controls become two hex digits, so an escape byte in a value prints as \x1b and
          // cannot drive the terminal.
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string_view color_of(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
    case Level::Off: break;
  }
  return "";
}

// With a default of Warn (3) and one target at Debug (1) the result is 1. It must cover the
// targets too, or `enabled` would drop their debug lines early.
int floor_of(const Filter& f) {
  int lowest = static_cast<int>(f.default_level);
  for (const auto& [t, l] : f.targets) lowest = std::min(lowest, static_cast<int>(l));
  return lowest;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "OFF";
  }
  return "";
}

std::optional<Level> parse_level(std::string_view text) {
  std::string t = ascii_lower(text);
  if (t == "trace") return Level::Trace;
  if (t == "debug") return Level::Debug;
  if (t == "info") return Level::Info;
  if (t == "warn" || t == "warning") return Level::Warn;
  if (t == "error") return Level::Error;
  if (t == "off") return Level::Off;
  return std::nullopt;
}

Level Filter::level_for(std::string_view target) const {
  Level best = default_level;
  size_t best_len = 0;
  bool found = false;
  for (const auto& [t, l] : targets) {
    // The "::" test stops a directive at a path boundary: "velko_blocker" covers
    // "velko_blocker::engine" but not "velko_blockers".
    bool covers = target == t ||
                  (target.size() > t.size() && target.substr(0, t.size()) == t && target.substr(t.size(), 2) == "::");
    // The most specific directive wins; among equals, the last one.
    if (covers && (!found || t.size() >= best_len)) {
      best = l;
      best_len = t.size();
      found = true;
    }
  }
  return best;
}

// "warn, velko_blocker=debug" gives the default Warn and one target entry. A later bare level
// replaces an earlier one, and directives that do not parse are collected rather than stopping the
// rest.
Filter parse_filter(std::string_view directives) {
  Filter f;
  size_t pos = 0;
  // The `<=` lets empty text make one pass, whose empty directive is skipped; the loop ends once
  // pos is one past the size.
  while (pos <= directives.size()) {
    size_t comma = directives.find(',', pos);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view d = trim_ascii(directives.substr(pos, comma - pos));
    pos = comma + 1;
    if (d.empty()) continue;
    // Splits at the first '=', so in "a=b=debug" the level would be "b=debug" and the directive is
    // invalid.
    size_t eq = d.find('=');
    if (eq == std::string_view::npos) {
      if (auto l = parse_level(d)) {
        f.default_level = *l;
      } else {
        f.invalid.emplace_back(d);
      }
      continue;
    }
    std::string_view target = trim_ascii(d.substr(0, eq));
    std::string_view level = trim_ascii(d.substr(eq + 1));
    auto l = parse_level(level);
    bool target_ok = !target.empty();
    for (char c : target) {
      if (!(is_ascii_alnum(c) || c == '_' || c == ':' || c == '-')) target_ok = false;
    }
    if (!l || !target_ok) {
      f.invalid.emplace_back(d);
      continue;
    }
    f.targets.emplace_back(std::string(target), *l);
  }
  return f;
}

Field::Field(std::string_view k, double v) : key(k), value(fmt::format("{}", v)) {}
Field::Field(std::string_view k, const velko::Error& e) : key(k), value(e.display()) {}

std::string format_line(std::string_view timestamp, std::string_view target, Level level, std::string_view message,
                        std::initializer_list<Field> fields, bool color) {
  std::string out;
  out.reserve(64 + message.size());
  out += timestamp;
  out += ' ';
  if (color) out += color_of(level);
  std::string_view name = level_name(level);
  out += name;
  if (color) out += "\x1b[0m";
  // Pads the level to six columns, so INFO gets two spaces and ERROR one. A name longer than six
  // characters would wrap the unsigned subtraction.
  out.append(6 - name.size(), ' ');
  if (color) out += "\x1b[2m";
  out += target;
  out += ':';
  if (color) out += "\x1b[0m";
  out += ' ';
  out += message;
  for (const auto& f : fields) {
    out += ' ';
    if (color) out += "\x1b[3m";
    out += f.key;
    if (color) out += "\x1b[0m";
    out += '=';
    if (needs_quotes(f.value)) {
      append_quoted(out, f.value);
    } else {
      out += f.value;
    }
  }
  return out;
}

void init(Config config) {
  auto& s = state();
  std::vector<std::string> invalid;
  {
    // The lock ends with this block because the warnings below take the same mutex in `enabled`
    // and `write`.
    std::lock_guard lock(s.mu);
    // Copied, and the floor computed, before `config` is moved from.
    invalid = config.filter.invalid;
    g_floor.store(floor_of(config.filter));
    s.config = std::move(config);
  }
  static constexpr Logger kLog("velko_log");
  for (const auto& d : invalid) {
    kLog.warn("VELKO_LOG direktíva nem értelmezhető, kihagyva", {{"directive", d}});
  }
}

void init_from_environment() {
  const char* filter = std::getenv("VELKO_LOG");
  const char* no_color = std::getenv("NO_COLOR");
  Config c;
  c.filter = parse_filter(filter ? filter : "");
#ifdef _WIN32
  const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
  const bool terminal = isatty(STDERR_FILENO) == 1;
#endif
  // NO_COLOR counts only when set to a non-empty value.
  c.color = terminal && !(no_color && *no_color);
  init(std::move(c));
}

void set_sink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.sink = std::move(sink);
}

bool enabled(std::string_view target, Level level) {
  // Off is a threshold, not an event level; as the highest number it would otherwise pass every
  // filter. A relaxed load is enough because the floor is just a shortcut: the decision itself is
  // made under the lock.
  if (level == Level::Off || static_cast<int>(level) < g_floor.load(std::memory_order_relaxed)) return false;
  auto& s = state();
  std::lock_guard lock(s.mu);
  return static_cast<int>(level) >= static_cast<int>(s.config.filter.level_for(target));
}

// Does not consult the filter; Logger checks `enabled` first, and direct callers must do the same.
void write(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
  auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  // The remainder after whole seconds is the milliseconds, zero-padded: 7 ms prints as .007.
  std::string ts = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z", secs, static_cast<int>((now - secs).count()));
  auto& s = state();
  // Held while the sink runs, so a sink that logs or calls set_sink would block on its own
  // thread's lock.
  std::lock_guard lock(s.mu);
  // A sink gets plain text without the newline, whatever the colour setting.
  std::string line = format_line(ts, target, level, message, fields, s.config.color && !s.sink);
  if (s.sink) {
    s.sink(line);
    return;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velko::log
