/*
 * Keeps visits, bookmarks and home shortcuts in one SQLite file, over a single connection shared
 * by all callers. A typical call locks mutex_, prepares a statement, binds its parameters from
 * index 1, steps it, and then reads rows or the number of changed rows. The lock also covers
 * values SQLite keeps per connection, such as the last rowid and the change count, which another
 * thread's statement would overwrite. Times are whole Unix seconds from now(), which is never
 * negative. open_profile_store wraps opening so that a failure yields a null store.
 */
#include "store/history_store.h"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "store/sqlite_db.h"
#include "store/sqlite_statement.h"

namespace velko {

using store_detail::open_database;
using store_detail::OpenMode;
using store_detail::Statement;

namespace {

// Every statement creates only what is missing, so opening an existing file changes
// nothing in it. There is no schema version and no migration.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL,
  title TEXT NOT NULL,
  visited_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_history_visited_at ON history(visited_at DESC);
CREATE INDEX IF NOT EXISTS idx_history_url ON history(url);
CREATE TABLE IF NOT EXISTS bookmarks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS home_shortcuts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  keyword TEXT UNIQUE,
  created_at INTEGER NOT NULL,
  last_opened_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_home_shortcuts_keyword ON home_shortcuts(keyword);
CREATE INDEX IF NOT EXISTS idx_home_shortcuts_last ON home_shortcuts(last_opened_at DESC);
)sql";

constexpr log::Logger kLog("velko_store");

// Caps what list_history returns, not what is stored: older visits stay in the table.
constexpr int64_t kHistoryListLimit = 2000;
constexpr int64_t kSecondsPerDay = 86400;

// Used where a badly typed column fails the whole call, as with home shortcuts; the history and
// bookmark lists skip such a row instead.
Error column_type_error(std::string_view column) { return Error("Érvénytelen oszloptípus: " + std::string(column)); }

// Runs a statement that returns no rows and reports how many rows it changed.
Result<uint64_t> run_changes(sqlite3* db, Statement& stmt) {
  // One step runs the statement to its end because it yields no rows. The caller must hold mutex_
  // until the count has been read. Zero is a normal result meaning that no row matched.
  auto done = stmt.step();
  if (!done) return std::move(done).error();
  return static_cast<uint64_t>(sqlite3_changes64(db));
}

}  // namespace

// A system clock set before 1970 gives 0 instead of a negative time.
int64_t system_unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return secs < 0 ? 0 : secs;
}

HistoryStore::HistoryStore(sqlite3* db, std::filesystem::path path, UnixClock clock)
    : db_(db), path_(std::move(path)), clock_(std::move(clock)) {}

// Closes the connection that open handed over.
HistoryStore::~HistoryStore() { sqlite3_close_v2(db_); }

// Uses the injected clock if there is one and raises negative readings to 0, as
// system_unix_seconds does. prune_home_shortcuts relies on this to subtract without overflow.
int64_t HistoryStore::now() const {
  if (!clock_) return system_unix_seconds();
  const int64_t t = clock_();
  return t < 0 ? 0 : t;
}

Result<std::shared_ptr<HistoryStore>> HistoryStore::open(const std::filesystem::path& path, UnixClock clock) {
  auto db =
      open_database(path, OpenMode::Create, {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", kSchema});
  if (!db) return std::move(db).error();
  return std::shared_ptr<HistoryStore>(new HistoryStore(*db, path, std::move(clock)));
}

// Each call adds a row, even for a URL visited before, since history.url is indexed but not
// unique. The returned id is what set_visit_title takes. AUTOINCREMENT never reuses ids, so a
// title that arrives after its visit was deleted cannot land on another visit.
Result<int64_t> HistoryStore::add_visit(std::string_view url, std::string_view title) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "INSERT INTO history (url, title, visited_at) VALUES (?, ?, ?)"));
  VELKO_TRY_STATUS(stmt.bind(1, url));
  VELKO_TRY_STATUS(stmt.bind(2, title));
  VELKO_TRY_STATUS(stmt.bind(3, now()));
  VELKO_TRY_STATUS(stmt.step());
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db_));
}

// Returns 0 when the visit no longer exists, which is not an error.
Result<uint64_t> HistoryStore::set_visit_title(int64_t id, std::string_view title) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "UPDATE history SET title = ? WHERE id = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, title));
  VELKO_TRY_STATUS(stmt.bind(2, id));
  return run_changes(db_, stmt);
}

// Newest first; visits within the same second have no defined order among themselves.
Result<std::vector<HistoryEntry>> HistoryStore::list_history() {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(
      stmt, Statement::prepare(db_, "SELECT id, url, title, visited_at FROM history ORDER BY visited_at DESC LIMIT ?"));
  VELKO_TRY_STATUS(stmt.bind(1, kHistoryListLimit));
  std::vector<HistoryEntry> out;
  for (;;) {
    VELKO_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    HistoryEntry e;
    // A row with an unexpected column type is left out and the rest are still returned. The LIMIT
    // has already counted it, so the list can be shorter than 2000 even when the table holds more.
    if (stmt.read_i64(0, e.id) && stmt.read_text(1, e.url) && stmt.read_text(2, e.title) &&
        stmt.read_i64(3, e.visited_at)) {
      out.push_back(std::move(e));
    }
  }
  return out;
}

Result<uint64_t> HistoryStore::remove_history_entry(int64_t id) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM history WHERE id = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, id));
  return run_changes(db_, stmt);
}

Result<uint64_t> HistoryStore::clear_history() {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM history"));
  return run_changes(db_, stmt);
}

// Returns the new state: true when the URL is now bookmarked, false when its bookmark was removed.
// The lock spans the check and the write, so two threads toggling one URL take turns instead of
// both seeing it absent. URLs are compared exactly, so a trailing slash makes a different
// bookmark.
Result<bool> HistoryStore::toggle_bookmark(std::string_view url, std::string_view title) {
  std::lock_guard lock(mutex_);
  bool exists = false;
  {
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "SELECT EXISTS(SELECT 1 FROM bookmarks WHERE url = ?)"));
    VELKO_TRY_STATUS(stmt.bind(1, url));
    VELKO_TRY_ASSIGN(row, stmt.step());
    // SELECT EXISTS yields one row holding 0 or 1 even when nothing matches, so a missing row is
    // an error and not "absent".
    if (!row) return Error("Query returned no rows");
    exists = sqlite3_column_int64(stmt.get(), 0) != 0;
  }
  if (exists) {
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM bookmarks WHERE url = ?"));
    VELKO_TRY_STATUS(stmt.bind(1, url));
    VELKO_TRY_STATUS(stmt.step());
    return false;
  }
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "INSERT INTO bookmarks (url, title, created_at) VALUES (?, ?, ?)"));
  VELKO_TRY_STATUS(stmt.bind(1, url));
  VELKO_TRY_STATUS(stmt.bind(2, title));
  VELKO_TRY_STATUS(stmt.bind(3, now()));
  VELKO_TRY_STATUS(stmt.step());
  return true;
}

// Unlike the history list, this one has no row limit.
Result<std::vector<Bookmark>> HistoryStore::list_bookmarks() {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(
      stmt, Statement::prepare(db_, "SELECT id, url, title, created_at FROM bookmarks ORDER BY created_at DESC"));
  std::vector<Bookmark> out;
  for (;;) {
    VELKO_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    Bookmark b;
    if (stmt.read_i64(0, b.id) && stmt.read_text(1, b.url) && stmt.read_text(2, b.title) &&
        stmt.read_i64(3, b.created_at)) {
      out.push_back(std::move(b));
    }
  }
  return out;
}

Result<uint64_t> HistoryStore::remove_bookmark(std::string_view url) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM bookmarks WHERE url = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, url));
  return run_changes(db_, stmt);
}

Result<uint64_t> HistoryStore::clear_bookmarks() {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM bookmarks"));
  return run_changes(db_, stmt);
}

// The UNIQUE url column makes the insert a no-op when the bookmark exists: its title and
// created_at stay as they were and the result is false. Repeating the call is therefore harmless,
// whereas toggle_bookmark would remove the bookmark the second time.
Result<bool> HistoryStore::insert_bookmark_if_absent(std::string_view url, std::string_view title) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(
      stmt, Statement::prepare(db_, "INSERT OR IGNORE INTO bookmarks (url, title, created_at) VALUES (?, ?, ?)"));
  VELKO_TRY_STATUS(stmt.bind(1, url));
  VELKO_TRY_STATUS(stmt.bind(2, title));
  VELKO_TRY_STATUS(stmt.bind(3, now()));
  VELKO_TRY_ASSIGN(changed, run_changes(db_, stmt));
  return changed > 0;
}

// Creates the shortcut for a URL or updates the one it has, and returns its id either way. The
// keyword check, the write and the id lookup share one lock, so no other caller of this store can
// claim the keyword in between.
Result<int64_t> HistoryStore::add_home_shortcut(std::string_view url, std::string_view title,
                                                std::optional<std::string_view> keyword) {
  std::lock_guard lock(mutex_);
  // Read once so that a new row gets equal created_at and last_opened_at values.
  const int64_t t = now();
  std::optional<std::string_view> kw;
  if (keyword) {
    std::string_view trimmed = trim_unicode(*keyword);
    // A keyword of nothing but whitespace counts as none and is stored as NULL. UNIQUE permits any
    // number of NULLs, so many shortcuts can go without a keyword.
    if (!trimmed.empty()) kw = trimmed;
  }

  if (kw) {
    // The column's UNIQUE constraint compares exactly; this check is what keeps two
    // URLs from holding the same keyword in different letter case.
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_,
                                              "SELECT id FROM home_shortcuts WHERE keyword IS NOT NULL AND "
                                              "lower(keyword) = lower(?) AND url != ?"));
    VELKO_TRY_STATUS(stmt.bind(1, *kw));
    // Leaving out the URL itself lets a shortcut be saved again with its own keyword. If "Wiki"
    // belongs to one URL, "wiki" is refused for a second URL but accepted for the first. SQLite's
    // built-in lower() folds ASCII letters only, so accented letters that differ in case count as
    // different.
    VELKO_TRY_STATUS(stmt.bind(2, url));
    VELKO_TRY_ASSIGN(taken, stmt.step());
    if (taken) return Error("Ez a kulcsszó már foglalt másik URL-hez: " + std::string(*kw));
  }

  {
    // On a known URL the row keeps its id and created_at, while title, keyword and last_opened_at
    // are replaced. Passing no keyword thus clears an earlier one.
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_,
                                              "INSERT INTO home_shortcuts (url, title, keyword, created_at, "
                                              "last_opened_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(url) DO UPDATE SET "
                                              "title = excluded.title, keyword = excluded.keyword, last_opened_at = "
                                              "excluded.last_opened_at"));
    VELKO_TRY_STATUS(stmt.bind(1, url));
    VELKO_TRY_STATUS(stmt.bind(2, title));
    VELKO_TRY_STATUS(kw ? stmt.bind(3, *kw) : stmt.bind_null(3));
    VELKO_TRY_STATUS(stmt.bind(4, t));
    VELKO_TRY_STATUS(stmt.bind(5, t));
    VELKO_TRY_STATUS(stmt.step());
  }

  // The id is looked up because sqlite3_last_insert_rowid does not change when the upsert takes
  // its update branch; it would give the id of some earlier insert.
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "SELECT id FROM home_shortcuts WHERE url = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, url));
  VELKO_TRY_ASSIGN(row, stmt.step());
  if (!row) return Error("Query returned no rows");
  int64_t id = 0;
  if (!stmt.read_i64(0, id)) return column_type_error("id");
  return id;
}

// Most recently opened first. A column of the wrong type fails the whole list with an error naming
// that column.
Result<std::vector<HomeShortcut>> HistoryStore::list_home_shortcuts() {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_,
                                            "SELECT id, url, title, keyword, created_at, last_opened_at FROM "
                                            "home_shortcuts ORDER BY last_opened_at DESC"));
  std::vector<HomeShortcut> out;
  for (;;) {
    VELKO_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    HomeShortcut s;
    if (!stmt.read_i64(0, s.id)) return column_type_error("id");
    if (!stmt.read_text(1, s.url)) return column_type_error("url");
    if (!stmt.read_text(2, s.title)) return column_type_error("title");
    // NULL is a valid keyword and leaves the field unset, so it is tested before the text read.
    if (!stmt.is_null(3)) {
      std::string kw;
      if (!stmt.read_text(3, kw)) return column_type_error("keyword");
      s.keyword = std::move(kw);
    }
    if (!stmt.read_i64(4, s.created_at)) return column_type_error("created_at");
    if (!stmt.read_i64(5, s.last_opened_at)) return column_type_error("last_opened_at");
    out.push_back(std::move(s));
  }
  return out;
}

// Succeeds whether or not the id existed; remove_home_shortcut_by_url is the variant that tells
// the two apart through its count.
Status HistoryStore::remove_home_shortcut(int64_t id) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM home_shortcuts WHERE id = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, id));
  VELKO_TRY_STATUS(stmt.step());
  return {};
}

Result<uint64_t> HistoryStore::remove_home_shortcut_by_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM home_shortcuts WHERE url = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, url));
  return run_changes(db_, stmt);
}

// Finds a keyword's URL and also marks the shortcut as opened, which moves it up in
// list_home_shortcuts and protects it from prune_home_shortcuts.
Result<std::optional<std::string>> HistoryStore::resolve_keyword(std::string_view keyword) {
  std::lock_guard lock(mutex_);
  const int64_t t = now();
  // Trimmed as in add_home_shortcut, so surrounding whitespace does not prevent a match.
  const std::string_view kw = trim_unicode(keyword);
  std::string url;
  {
    VELKO_TRY_ASSIGN(
        stmt, Statement::prepare(
                  db_, "SELECT url FROM home_shortcuts WHERE keyword IS NOT NULL AND lower(keyword) = lower(?)"));
    VELKO_TRY_STATUS(stmt.bind(1, kw));
    VELKO_TRY_ASSIGN(row, stmt.step());
    // An unknown keyword is an empty result, not an error, and no time is updated.
    if (!row) return std::optional<std::string>();
    if (!stmt.read_text(0, url)) return column_type_error("url");
  }
  VELKO_TRY_ASSIGN(
      stmt, Statement::prepare(db_, "UPDATE home_shortcuts SET last_opened_at = ? WHERE lower(keyword) = lower(?)"));
  VELKO_TRY_STATUS(stmt.bind(1, t));
  VELKO_TRY_STATUS(stmt.bind(2, kw));
  VELKO_TRY_STATUS(stmt.step());
  return std::optional<std::string>(std::move(url));
}

// Records an opening by URL; a URL without a shortcut changes nothing and still succeeds.
Status HistoryStore::touch_home_shortcut(std::string_view url) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "UPDATE home_shortcuts SET last_opened_at = ? WHERE url = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, now()));
  VELKO_TRY_STATUS(stmt.bind(2, url));
  VELKO_TRY_STATUS(stmt.step());
  return {};
}

// Deletes shortcuts not opened within the last `days` days and returns how many went.
Result<uint64_t> HistoryStore::prune_home_shortcuts(uint64_t days) {
  // A span of days that does not fit signed 64-bit seconds would wrap around into a
  // cutoff in the future and delete every shortcut; such a span reaches back before any
  // stored time, so nothing is old enough to go.
  if (days > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / kSecondsPerDay)) return uint64_t{0};
  std::lock_guard lock(mutex_);
  // now() is never negative, so subtracting a non-negative span cannot overflow.
  const int64_t cutoff = now() - static_cast<int64_t>(days) * kSecondsPerDay;
  // The comparison is strict, so a shortcut opened exactly at the cutoff stays. With now() at
  // 10000000 and 30 days, the span is 2592000 seconds and the cutoff 7408000: a last opening at
  // 7407999 goes, one at 7408000 stays. With 0 days the cutoff is the current second, and anything
  // opened before it goes.
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM home_shortcuts WHERE last_opened_at < ?"));
  VELKO_TRY_STATUS(stmt.bind(1, cutoff));
  return run_changes(db_, stmt);
}

// Turns a failed open into one warning and a null pointer, so callers must test the result before
// using it. The file name has to match the one in open_favicon_store, which works on the same
// database.
std::shared_ptr<HistoryStore> open_profile_store(const std::filesystem::path& data_dir) {
  auto store = HistoryStore::open(data_dir / "history.sqlite");
  if (!store) {
    kLog.warn("history.sqlite megnyitása sikertelen — history kikapcsolva", {{"error", store.error()}});
    return nullptr;
  }
  return std::move(store).value();
}

}  // namespace velko
