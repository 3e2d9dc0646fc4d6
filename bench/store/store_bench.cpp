// The profile store's hot paths on a real file: recording a visit (runs on every title
// change of every tab) and listing history (the history page) over a large table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "store/history_store.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

constexpr int kHistoryRows = 100'000;

// Fills `history` with `rows` visits, one second apart, in one transaction through a
// second connection (the store itself commits each row on its own).
void fill_history(const std::filesystem::path& path, int rows) {
  // Opened without the create flag, so the file and its history table must already exist: the
  // callers open the store on this path first.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO history (url, title, visited_at) VALUES (?, ?, ?)", -1, &stmt, nullptr);
  for (int i = 0; i < rows; ++i) {
    // The remainder spreads the rows over 5000 hosts, so 100,000 rows give 20 pages for each host.
    // The running number keeps every URL different.
    const std::string url = "https://site" + std::to_string(i % 5000) + ".example/page/" + std::to_string(i);
    const std::string title = "A page title of ordinary length, number " + std::to_string(i);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    sqlite3_bind_text(stmt, 1, url.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, 1'600'000'000 + i);
    sqlite3_step(stmt);
    // A statement that has been stepped must be reset before new values can be bound for the next
    // row.
    sqlite3_reset(stmt);
  }
  // Finalized before the close, since sqlite3_close_v2 keeps a connection alive for as long as it
  // has open statements.
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
}

std::shared_ptr<HistoryStore> open_or_abort(const std::filesystem::path& path) {
  auto store = HistoryStore::open(path);
  if (!store) std::abort();
  return *store;
}

// Each call starts in a new temporary directory, and the store is opened before the fill because
// the fill needs an existing database. An argument of 0 skips the fill and measures a fresh store.
// The counter gives every visit in a run a new URL.
void BM_AddVisit(benchmark::State& state) {
  TempDir dir;
  const auto path = dir.path() / "history.sqlite";
  auto store = open_or_abort(path);
  if (state.range(0) > 0) fill_history(path, static_cast<int>(state.range(0)));
  int64_t n = 0;
  for (auto _ : state) {
    auto id = store->add_visit("https://bench.example/article/" + std::to_string(n++), "Benchmark article title");
    if (!id) state.SkipWithError(id.error().display().c_str());
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_AddVisit)->Arg(0)->Arg(kHistoryRows)->ArgName("existing_rows")->Unit(benchmark::kMicrosecond);

void BM_ListHistory(benchmark::State& state) {
  TempDir dir;
  const auto path = dir.path() / "history.sqlite";
  auto store = open_or_abort(path);
  fill_history(path, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = store->list_history();
    // Also checks the amount of work: a list of any length other than 2000 is reported as an
    // error, so the table must hold at least that many rows.
    if (!list || list->size() != 2000) state.SkipWithError("list_history did not return 2000 rows");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListHistory)->Arg(kHistoryRows)->ArgName("rows")->Unit(benchmark::kMillisecond);

// Keywords are stored in lower case and looked up in upper case, so "KW7" must find "kw7". With
// 200 shortcuts the look-ups go from 0 to 199 and start again, so each one should hit.
void BM_ResolveKeyword(benchmark::State& state) {
  TempDir dir;
  auto store = open_or_abort(dir.path() / "history.sqlite");
  for (int i = 0; i < state.range(0); ++i) {
    auto id = store->add_home_shortcut("https://s" + std::to_string(i) + ".example/", "S", "kw" + std::to_string(i));
    if (!id) std::abort();
  }
  int64_t n = 0;
  for (auto _ : state) {
    auto url = store->resolve_keyword("KW" + std::to_string(n++ % state.range(0)));
    // Tests the call itself first, then whether it found a URL; the second test reads the value,
    // so the order matters.
    if (!url || !*url) state.SkipWithError("keyword not found");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ResolveKeyword)->Arg(200)->ArgName("shortcuts")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velko
