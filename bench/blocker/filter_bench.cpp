// Runs the filter engine over a request corpus for the side-by-side engine comparison:
//
//   velko-filter-bench --lists A.txt,B.txt --requests corpus.jsonl --out decisions.txt
//                      [--times FILE] [--explain N] [--compiled] [--cosmetic HOSTS_FILE]
//
// --compiled: the engine is written to its compiled byte form and read back, and the
// requests are matched on the loaded engine; the line gains compiled_load_ms and
// compiled_bytes. --cosmetic: prints, before the figures, one JSON line per host of the
// file (one host a line), {"host": ..., "selectors": [...]}, the site's own element-hiding
// selectors sorted, and adds cosmetic_lookup_ns (mean per host) to the figures.
//
// Writes one decision per request ("1" blocked, "0" not) and prints
//   build_ms=.. match_ns_mean=.. match_ns_median=.. match_ns_p99=.. memory_kb=.. ...
// Build time runs from the list texts in memory to the ready engine; each request is
// timed alone, once, in corpus order, from its three strings to the decision.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "blocker/compiled_engine.h"
#include "blocker/cosmetic.h"
#include "blocker/filter_engine.h"

namespace {

using velko::blocker::BuildStats;
using velko::blocker::CosmeticEngine;
using velko::blocker::FilterEngine;

// Returns the resident set size in kB, or 0 when the status file or its "VmRSS:" line can't be
// read. Callers use the difference of two calls, which can be zero or negative when memory freed
// earlier is used again.
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    // Six is the length of "VmRSS:". strtol skips the blanks after it and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Holds its own copies of the three strings, because the parsed JSON value they come from is gone
// after each corpus line.
struct Request {
  std::string url, source_url, type;
};

int usage() {
  std::cerr << "usage: velko-filter-bench --lists A.txt,B.txt --requests corpus.jsonl --out decisions.txt"
               " [--times FILE] [--explain N] [--passes N] [--min-of N] [--compiled] [--cosmetic HOSTS_FILE]\n";
  return 2;
}

}  // namespace

// Loads the lists and the corpus into memory first, so that no file reading falls inside the timed
// parts, then builds, optionally reloads, and matches. Exit codes are 2 for bad arguments, 1 for a
// failed read, parse, load or write of the decisions, and 0 otherwise. On standard output the host
// lines come first, then the explained rules, and the figures line last.
int main(int argc, char** argv) {
  std::string lists_arg, requests_path, out_path, times_path;
  long explain = -1;
  long passes = 1;
  // More than one: each request is timed that many times in a row and its least time is
  // kept, which filters out preemption on a busy machine (for the worst-case check).
  long min_of = 1;  // more than one: for profiling; the figures are those of the last pass
  bool compiled = false;
  std::string cosmetic_hosts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The one option without a value, so it is handled before the check that another argument
    // follows. The other options take the next argument as their value, whatever it looks like.
    if (a == "--compiled") {
      compiled = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--lists") {
      lists_arg = v;
    } else if (a == "--requests") {
      requests_path = v;
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--times") {
      times_path = v;
    } else if (a == "--explain") {
      explain = std::strtol(v.c_str(), nullptr, 10);
    } else if (a == "--min-of") {
      // Text that isn't a number reads as 0 and is raised to 1. With 0 the inner timing loop would
      // not run, and the request would keep the starting maximum as its time.
      min_of = std::max(1L, std::strtol(v.c_str(), nullptr, 10));
    } else if (a == "--cosmetic") {
      cosmetic_hosts = v;
    } else if (a == "--passes") {
      passes = std::max(1L, std::strtol(v.c_str(), nullptr, 10));
    } else {
      return usage();
    }
  }
  if (lists_arg.empty() || requests_path.empty() || out_path.empty()) return usage();

  // Lists: read whole, split into lines (the engine trims them).
  std::vector<std::string> texts;
  size_t start = 0;
  // The bound includes the end itself: after "a.txt," the start equals the length, substr gives an
  // empty piece, and the loop ends at the break. Empty pieces are skipped, so "a.txt,,b.txt" loads
  // two lists.
  while (start <= lists_arg.size()) {
    size_t comma = lists_arg.find(',', start);
    std::string path = lists_arg.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!path.empty()) {
      auto text = velko::fs::read_file(path);
      if (!text) {
        std::cerr << "velko-filter-bench: " << text.error().display() << " (" << path << ")\n";
        return 1;
      }
      texts.push_back(std::move(text).value());
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // These views point into the strings of `texts`, which must not change or go away while `lines`
  // is in use. A line's index here, counted across all lists in the order given, is also the
  // number by which --explain prints a rule.
  std::vector<std::string_view> lines;
  for (const std::string& t : texts) {
    std::string_view s = t;
    while (!s.empty()) {
      size_t lf = s.find('\n');
      lines.push_back(s.substr(0, lf));
      if (lf == std::string_view::npos) break;
      s.remove_prefix(lf + 1);
    }
  }

  // Requests.
  auto corpus = velko::fs::read_file(requests_path);
  if (!corpus) {
    std::cerr << "velko-filter-bench: " << corpus.error().display() << "\n";
    return 1;
  }
  std::vector<Request> requests;
  {
    std::string_view s = corpus.value();
    size_t line_no = 0;
    while (!s.empty()) {
      size_t lf = s.find('\n');
      std::string_view line = s.substr(0, lf);
      s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
      // Blank lines count too, so that an error names the real line of the file. --explain counts
      // requests instead, so the two numbers differ once a blank line has been passed.
      ++line_no;
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      auto v = velko::json::parse(line);
      const velko::json::Value *u = nullptr, *src = nullptr, *ty = nullptr;
      if (v) {
        u = v->find("url");
        src = v->find("source_url");
        ty = v->find("type");
      }
      // A line that fails to parse leaves all three pointers null and ends here as well. The null
      // tests must stay ahead of the is_string calls, which go through the pointers.
      if (!u || !src || !ty || !u->is_string() || !src->is_string() || !ty->is_string()) {
        std::cerr << "velko-filter-bench: " << requests_path << ":" << line_no
                  << ": expected {url, source_url, type}\n";
        return 1;
      }
      requests.push_back({u->text, src->text, ty->text});
    }
  }

  // The memory readings sit outside the two clock readings, so the time spent reading the status
  // file is not counted as build time.
  long rss_before = rss_kb();
  auto t0 = std::chrono::steady_clock::now();
  BuildStats stats;
  std::shared_ptr<const FilterEngine> engine = FilterEngine::build(lines, &stats);
  auto t1 = std::chrono::steady_clock::now();
  long rss_after = rss_kb();

  std::string extra;
  if (compiled) {
    // The byte form is made before the memory reading, so its buffer is not part of
    // compiled_memory_kb. The built engine is still held during the load, so the loaded one comes
    // on top of it.
    std::string file = velko::blocker::compile_engine_file(*engine, 1);
    long rss_load = rss_kb();
    auto l0 = std::chrono::steady_clock::now();
    auto loaded = velko::blocker::load_engine_file(file);
    auto l1 = std::chrono::steady_clock::now();
    if (!loaded) {
      std::cerr << "velko-filter-bench: " << loaded.error().display() << "\n";
      return 1;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, " compiled_load_ms=%.2f compiled_bytes=%zu compiled_memory_kb=%ld",
                  std::chrono::duration<double, std::milli>(l1 - l0).count(), file.size(), rss_kb() - rss_load);
    extra += buf;
    // From here on, matching and --explain use the loaded engine. The rule counts in the figures
    // line still come from the build, as does build_ms.
    engine = loaded->network;
  }

  if (!cosmetic_hosts.empty()) {
    auto hosts_text = velko::fs::read_file(cosmetic_hosts);
    if (!hosts_text) {
      std::cerr << "velko-filter-bench: " << hosts_text.error().display() << "\n";
      return 1;
    }
    velko::blocker::CosmeticStats cs;
    // Built from the same lines as the network engine, but outside build_ms; only the look-ups
    // below are timed.
    auto cosmetic = CosmeticEngine::build(lines, &cs);
    std::string_view hs = hosts_text.value();
    double total_ns = 0;
    size_t n = 0;
    while (!hs.empty()) {
      size_t lf = hs.find('\n');
      std::string host(hs.substr(0, lf));
      hs = lf == std::string_view::npos ? std::string_view() : hs.substr(lf + 1);
      while (!host.empty() && (host.back() == '\r' || host.back() == ' ')) host.pop_back();
      if (host.empty()) continue;
      // The clock covers the look-up alone. Quoting and printing the selectors come after the
      // second reading and don't enter the mean.
      auto s0 = std::chrono::steady_clock::now();
      auto sels = cosmetic->site_selectors(host, false);
      auto s1 = std::chrono::steady_clock::now();
      total_ns += std::chrono::duration<double, std::nano>(s1 - s0).count();
      ++n;
      std::string line = "{\"host\":" + velko::json::quote(host) + ",\"selectors\":[";
      for (size_t k = 0; k < sels.size(); ++k) {
        if (k) line += ',';
        line += velko::json::quote(sels[k]);
      }
      line += "]}";
      std::cout << line << "\n";
    }
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  " cosmetic_lookup_ns=%.0f cosmetic_generic=%zu cosmetic_specific=%zu cosmetic_exceptions=%zu "
                  "cosmetic_unsupported=%zu cosmetic_invalid=%zu",
                  n ? total_ns / static_cast<double>(n) : 0.0, cs.generic, cs.specific, cs.exceptions, cs.unsupported,
                  cs.invalid);
    extra += buf;
  }

  std::vector<char> decisions(requests.size());
  std::vector<int64_t> times(requests.size());
  // One counter runs through all passes: 3 requests and 2 passes give i = 0, 1, 2, 0, 1, 2. Each
  // pass overwrites the times and decisions of the one before. With an empty corpus n is 0, so the
  // remainder by zero is never evaluated.
  for (size_t k = 0, n = requests.size() * static_cast<size_t>(passes); k < n; ++k) {
    size_t i = k % requests.size();
    const Request& r = requests[i];
    bool blocked = false;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (long m = 0; m < min_of; ++m) {
      auto s = std::chrono::steady_clock::now();
      blocked = engine->match(r.url, r.source_url, r.type).blocked;
      auto e = std::chrono::steady_clock::now();
      // Keeps the least time of the repeats: 900, 400 and 450 ns give 400. The decision kept is
      // that of the last repeat.
      best = std::min<int64_t>(best, std::chrono::duration_cast<std::chrono::nanoseconds>(e - s).count());
    }
    times[i] = best;
    decisions[i] = blocked ? '1' : '0';
  }

  {
    std::string out;
    out.reserve(requests.size() * 2);
    for (char d : decisions) {
      out += d;
      out += '\n';
    }
    std::ofstream f(out_path, std::ios::binary);
    f << out;
    // A failed open makes the write fail too, so this one test after the write covers both.
    if (!f) {
      std::cerr << "velko-filter-bench: cannot write " << out_path << "\n";
      return 1;
    }
  }
  if (!times_path.empty()) {
    std::ofstream f(times_path);
    for (int64_t t : times) f << t << '\n';
  }
  // Requests are numbered from 1. The default of -1, a 0 and a number past the end of the corpus
  // print nothing.
  if (explain >= 1 && static_cast<size_t>(explain) <= requests.size()) {
    const Request& r = requests[static_cast<size_t>(explain - 1)];
    for (uint32_t l : engine->matching_lines(r.url, r.source_url, r.type)) std::cout << "rule: " << lines[l] << "\n";
  }

  std::vector<int64_t> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  // Nearest-rank percentile, so the result is a measured time and never an interpolated one. With
  // 5 times, p = 50 gives ceil(2.5) = 3 and thus sorted[2]; p = 99 gives ceil(4.95) = 5 and thus
  // sorted[4]. The clamp keeps the rank between 1 and the size, so the index stays in range.
  auto pct = [&](double p) -> int64_t {
    if (sorted.empty()) return 0;
    auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
  };
  double sum = 0;
  for (int64_t t : sorted) sum += static_cast<double>(t);
  size_t blocked = static_cast<size_t>(std::count(decisions.begin(), decisions.end(), '1'));
  double build_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  // The casts to long long match %lld on platforms where int64_t is a plain long.
  std::printf(
      "build_ms=%.1f match_ns_mean=%lld match_ns_median=%lld match_ns_p99=%lld memory_kb=%ld requests=%zu "
      "blocked=%zu match_ns_max=%lld rules=%zu exceptions=%zu regex=%zu unsupported=%zu invalid=%zu cosmetic=%zu "
      "badfiltered=%zu fallback=%zu%s\n",
      build_ms, static_cast<long long>(std::llround(requests.empty() ? 0.0 : sum / static_cast<double>(sorted.size()))),
      static_cast<long long>(pct(50)), static_cast<long long>(pct(99)), rss_after - rss_before, requests.size(),
      blocked, static_cast<long long>(sorted.empty() ? 0 : sorted.back()), stats.network_rules, stats.exception_rules,
      stats.regex_rules, stats.unsupported, stats.invalid, stats.cosmetic, stats.badfiltered, stats.fallback_rules,
      extra.c_str());
  return 0;
}
