/*
 * Keeps one PNG per host in the favicons table of history.sqlite, on a connection of its own
 * guarded by mutex_. Icons enter through put and leave through get, while prune compares their
 * hosts with the URLs in the history, bookmarks and home_shortcuts tables. Those three tables are
 * not created here, so HistoryStore::open must have run on the same path first. The host keys are
 * taken as given, and prune turns URLs into the same form through the caller's host_of.
 */
#include "store/favicon_store.h"

#include <sqlite3.h>

#include <set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "store/sqlite_db.h"
#include "store/sqlite_statement.h"

namespace velko {

using store_detail::db_error;
using store_detail::exec;
using store_detail::open_database;
using store_detail::OpenMode;
using store_detail::Statement;

namespace {

constexpr log::Logger kLog("velko_store");

// Created when missing, so a profile from before icons were kept gains the table on its
// first open and keeps everything else as it was.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS favicons (
  host TEXT PRIMARY KEY NOT NULL,
  png BLOB NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Every URL a kept row holds; an icon stays while one of them is on its host.
constexpr std::string_view kUsedUrls =
    "SELECT url FROM history UNION SELECT url FROM bookmarks UNION SELECT url FROM home_shortcuts";

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call. A null data
// pointer would bind NULL and break the column's NOT NULL rule; put refuses empty icons before it
// gets here.
Status bind_blob(sqlite3* db, Statement& stmt, int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(stmt.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    return db_error(db);
  return {};
}

}  // namespace

FaviconStore::FaviconStore(sqlite3* db, UnixClock clock) : db_(db), clock_(std::move(clock)) {}

FaviconStore::~FaviconStore() { sqlite3_close_v2(db_); }

int64_t FaviconStore::now() const {
  if (!clock_) return system_unix_seconds();
  const int64_t t = clock_();
  return t < 0 ? 0 : t;
}

// The open connection passes to the new object, whose destructor closes it. The constructor is
// private, which rules out std::make_shared.
Result<std::shared_ptr<FaviconStore>> FaviconStore::open(const std::filesystem::path& path, UnixClock clock) {
  auto db = open_database(path, OpenMode::Existing, {"PRAGMA synchronous = NORMAL", kSchema});
  if (!db) return std::move(db).error();
  return std::shared_ptr<FaviconStore>(new FaviconStore(*db, std::move(clock)));
}

Result<bool> FaviconStore::put(std::string_view host, std::string_view png) {
  if (host.empty()) return Error("Üres gépnév");
  // The limit itself is accepted: 65536 bytes pass, 65537 are refused.
  if (png.empty() || png.size() > kMaxPngBytes) return Error("Érvénytelen ikonméret: " + std::to_string(png.size()));
  std::lock_guard lock(mutex_);
  // The update's condition keeps a page load that brings the same icon from writing.
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_,
                                            "INSERT INTO favicons (host, png, updated_at) VALUES (?, ?, ?) "
                                            "ON CONFLICT(host) DO UPDATE SET png = excluded.png, updated_at = "
                                            "excluded.updated_at WHERE favicons.png IS NOT excluded.png"));
  VELKO_TRY_STATUS(stmt.bind(1, host));
  VELKO_TRY_STATUS(bind_blob(db_, stmt, 2, png));
  VELKO_TRY_STATUS(stmt.bind(3, now()));
  VELKO_TRY_STATUS(stmt.step());
  // A new host or different bytes count as one change; identical bytes fail the update's condition
  // and count as zero, leaving updated_at at its old time. The count belongs to the connection, so
  // it is read while the lock is still held.
  return sqlite3_changes64(db_) > 0;
}

Result<std::optional<std::string>> FaviconStore::get(std::string_view host) {
  std::lock_guard lock(mutex_);
  VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "SELECT png FROM favicons WHERE host = ?"));
  VELKO_TRY_STATUS(stmt.bind(1, host));
  VELKO_TRY_ASSIGN(row, stmt.step());
  // An absent host and a value that is not a blob both come back as "no icon" rather than as an
  // error.
  if (!row || sqlite3_column_type(stmt.get(), 0) != SQLITE_BLOB) return std::optional<std::string>();
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0));
  const int n = sqlite3_column_bytes(stmt.get(), 0);
  if (p == nullptr || n <= 0) return std::optional<std::string>();
  // The bytes belong to SQLite and last no longer than the statement's current row, hence the
  // copy.
  return std::optional<std::string>(std::string(p, static_cast<size_t>(n)));
}

// Collects the hosts in use, then the rowids of icons outside that set, then deletes those in one
// transaction. The mutex is held throughout, so host_of must not call back into this store: it
// would deadlock.
Result<uint64_t> FaviconStore::prune(const HostOf& host_of) {
  std::lock_guard lock(mutex_);
  std::set<std::string, std::less<>> used;
  {
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, kUsedUrls));
    for (;;) {
      // A failed read returns here, before anything is deleted, so an incomplete set of used hosts
      // cannot cost an icon its row.
      VELKO_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      std::string url;
      // A row that does not read as text has no host; it keeps no icon.
      if (!stmt.read_text(0, url)) continue;
      if (auto host = host_of(url)) used.insert(std::move(*host));
    }
  }
  // Rows are removed by rowid, so a key that does not read as text goes as well.
  std::vector<int64_t> unused;
  {
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "SELECT rowid, host FROM favicons"));
    for (;;) {
      VELKO_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      int64_t rowid = 0;
      std::string host;
      if (!stmt.read_i64(0, rowid)) continue;
      if (!stmt.read_text(1, host) || !used.contains(host)) unused.push_back(rowid);
    }
  }
  // With nothing to remove, the write lock is never requested.
  if (unused.empty()) return uint64_t{0};
  // IMMEDIATE takes the database's write lock now instead of at the first DELETE.
  VELKO_TRY_STATUS(exec(db_, "BEGIN IMMEDIATE"));
  uint64_t removed = 0;
  // The VELKO_TRY macros return from the enclosing function; inside a lambda that only ends the
  // lambda, so a failed delete still reaches the ROLLBACK below.
  auto remove_all = [&]() -> Status {
    VELKO_TRY_ASSIGN(stmt, Statement::prepare(db_, "DELETE FROM favicons WHERE rowid = ?"));
    for (int64_t rowid : unused) {
      VELKO_TRY_STATUS(stmt.bind(1, rowid));
      VELKO_TRY_STATUS(stmt.step());
      removed += static_cast<uint64_t>(sqlite3_changes64(db_));
      // A stepped statement must be reset before SQLite accepts new bindings for the next rowid.
      sqlite3_reset(stmt.get());
    }
    return {};
  };
  if (auto st = remove_all(); !st) {
    (void)exec(db_, "ROLLBACK");
    return std::move(st).error();
  }
  VELKO_TRY_STATUS(exec(db_, "COMMIT"));
  return removed;
}

std::shared_ptr<FaviconStore> open_favicon_store(const std::filesystem::path& data_dir) {
  auto store = FaviconStore::open(data_dir / "history.sqlite");
  if (!store) {
    kLog.warn("favicons tábla megnyitása sikertelen — ikonok kikapcsolva", {{"error", store.error()}});
    return nullptr;
  }
  return std::move(store).value();
}

}  // namespace velko
