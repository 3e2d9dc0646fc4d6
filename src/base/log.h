#pragma once

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velko {
class Error;
}

namespace velko::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

std::string_view level_name(Level level);                 // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"
std::optional<Level> parse_level(std::string_view text);  // case-insensitive; "warning" too

// The parsed form of "VELKO_LOG": a default level and per-target levels. A target
// directive covers the target itself and every target below it ("velko_blocker" also
// covers "velko_blocker::engine").
struct Filter {
  Level default_level = Level::Info;
  std::vector<std::pair<std::string, Level>> targets;
  std::vector<std::string> invalid;  // directives that did not parse, to report once

  Level level_for(std::string_view target) const;
};

// Directives are comma-separated; each is a level ("debug"), or "target=level". Empty
// text means "info". Whitespace around directives is ignored.
Filter parse_filter(std::string_view directives);

// A named field of a log event. Values are formatted when the field is made.
struct Field {
  std::string_view key;
  std::string value;

  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v ? v : "") {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  Field(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Field(std::string_view k, T v) : key(k), value(std::to_string(v)) {}
  Field(std::string_view k, double v);
  Field(std::string_view k, const velko::Error& e);
};

// Where formatted lines go. The default writes to standard error.
using Sink = std::function<void(std::string_view line)>;

struct Config {
  Filter filter;
  bool color = false;
};

// Reads "VELKO_LOG" and "NO_COLOR" and whether standard error is a terminal, installs
// the filter, and reports each directive that did not parse once, at WARN.
void init_from_environment();
void init(Config config);
void set_sink(Sink sink);  // tests capture lines; an empty function restores stderr

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields);

// The line as written, without colour: "<UTC time> <LEVEL> <target>: <message> k=v ...".
// Values with spaces, quotes, '=' or control characters are quoted and escaped.
std::string format_line(std::string_view timestamp, std::string_view target, Level level, std::string_view message,
                        std::initializer_list<Field> fields, bool color);

// A logger bound to one target, so call sites read `kLog.info("...", {{"path", p}})`.
class Logger {
 public:
  explicit constexpr Logger(std::string_view target) : target_(target) {}
  void trace(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Trace, m, f); }
  void debug(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Debug, m, f); }
  void info(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Info, m, f); }
  void warn(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Warn, m, f); }
  void error(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Error, m, f); }
  bool enabled(Level level) const { return velko::log::enabled(target_, level); }
  std::string_view target() const { return target_; }

 private:
  void log(Level level, std::string_view m, std::initializer_list<Field> f) const {
    if (velko::log::enabled(target_, level)) velko::log::write(target_, level, m, f);
  }
  std::string_view target_;
};

}  // namespace velko::log
