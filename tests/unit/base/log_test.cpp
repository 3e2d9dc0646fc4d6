/*
 * Checks the filter syntax and its lookup, the layout of a log line, and how both act when a
 * Logger writes to a sink. The last test changes the sink and filter of the whole process, so it
 * resets both when done.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace velko::log {
namespace {

TEST(LogFilter, ParsesDirectives) {
  struct Case {
    const char* text;
    Level def;
    std::vector<std::pair<std::string, Level>> targets;
    // Rejected entries are kept word for word and in order, and they do not stop the rest: after
    // three bad ones, the final "info" still counts.
    std::vector<std::string> invalid;
  } cases[] = {
      {"", Level::Info, {}, {}},
      {"debug", Level::Debug, {}, {}},
      {" WARN ", Level::Warn, {}, {}},
      {"velko_blocker=debug", Level::Info, {{"velko_blocker", Level::Debug}}, {}},
      {"error,velko_store=trace, velko_shell = off",
       Level::Error,
       {{"velko_store", Level::Trace}, {"velko_shell", Level::Off}},
       {}},
      {"loud,velko=verbose,=info,info", Level::Info, {}, {"loud", "velko=verbose", "=info"}},
      {",,", Level::Info, {}, {}},
  };
  for (const auto& c : cases) {
    Filter f = parse_filter(c.text);
    EXPECT_EQ(f.default_level, c.def) << c.text;
    EXPECT_EQ(f.targets, c.targets) << c.text;
    EXPECT_EQ(f.invalid, c.invalid) << c.text;
  }
}

TEST(LogFilter, MostSpecificTargetWins) {
  Filter f = parse_filter("warn,velko_blocker=debug,velko_blocker::engine=error");
  EXPECT_EQ(f.level_for("velko_store"), Level::Warn);
  EXPECT_EQ(f.level_for("velko_blocker"), Level::Debug);
  // This name has no entry of its own, so it takes Debug from its parent and not the default Warn.
  EXPECT_EQ(f.level_for("velko_blocker::list"), Level::Debug);
  EXPECT_EQ(f.level_for("velko_blocker::engine"), Level::Error);
  EXPECT_EQ(f.level_for("velko_blockers"), Level::Warn);  // a prefix of the name is not a parent
}

TEST(LogLine, FieldsAreQuotedOnlyWhenNeeded) {
  std::string line = format_line(
      "T", "velko", Level::Warn, "Settings parse hiba, default visszaesés",
      {{"error", "missing field `theme`"}, {"id", 7}, {"ok", true}, {"path", "/a/b"}, {"empty", ""}, {"nl", "a\"b\nc"}},
      false);
  // Blanks, quotes, line breaks and an empty value force quoting, while a plain path stays bare.
  // The line break is escaped, so one record stays on one line.
  EXPECT_EQ(line,
            "T WARN  velko: Settings parse hiba, default visszaesés error=\"missing field `theme`\" id=7 ok=true "
            "path=/a/b empty=\"\" nl=\"a\\\"b\\nc\"");
  std::string colored = format_line("T", "velko", Level::Error, "m", {}, true);
  EXPECT_NE(colored.find("\x1b[31mERROR\x1b[0m"), std::string::npos);
}

TEST(Log, FilterDecidesWhatReachesTheSinkAndBadDirectivesAreReportedOnce) {
  std::vector<std::string> lines;
  set_sink([&](std::string_view l) { lines.emplace_back(l); });
  // The sink must be in place before init, because init itself reports the bad directive through
  // it.
  init({.filter = parse_filter("info,velko_store=error,bogus"), .color = false});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN  velko_log: VELKO_LOG direktíva nem értelmezhető, kihagyva directive=bogus"),
            std::string::npos);
  constexpr Logger store("velko_store");
  constexpr Logger shell("velko_shell");
  store.warn("nem látszik");
  store.error("látszik", {{"error", Error("a").wrap("b")}});
  shell.debug("nem látszik");
  shell.info("látszik");
  // One line came from init and one from each logger; the warning and the debug message fell below
  // their levels.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("ERROR velko_store: látszik error=\"b: a\""), std::string::npos);
  EXPECT_NE(lines[2].find("INFO  velko_shell: látszik"), std::string::npos);
  // The sink refers to the local vector, so it is removed before that vector goes away.
  set_sink({});
  init({});
}

}  // namespace
}  // namespace velko::log
