/*
 * Stores a set of site names in one SQLite table over a connection of its own. Opening runs the
 * schema and hands the connection to the store, which closes it in its destructor. After that, a
 * call takes the mutex, prepares one statement and steps it. SQLite errors go back to the caller
 * as results; the start-up function at the end instead logs a failed open and returns null.
 */
#include "store/shield_sites.h"

#include <sqlite3.h>

#include "base/log.h"
#include "base/text.h"
#include "store/sqlite_db.h"
#include "store/sqlite_statement.h"

namespace velko {

using store_detail::open_database;
using store_detail::OpenMode;
using store_detail::Statement;

namespace {

constexpr log::Logger kLog("velko_store");

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS shield_exempt_sites (
  site TEXT PRIMARY KEY NOT NULL,
  added_at INTEGER NOT NULL
);
)sql";

}  // namespace

ShieldSiteStore::ShieldSiteStore(sqlite3* db, UnixClock clock) : db_(db), clock_(std::move(clock)) {}

ShieldSiteStore::~ShieldSiteStore() { sqlite3_close_v2(db_); }

Result<std::shared_ptr<ShieldSiteStore>> ShieldSiteStore::open(const std::filesystem::path& path, UnixClock clock) {
  // Existing mode leaves out the create flag, so a missing file is an error here: on a new profile
  // the history store has to open first.
  auto db = open_database(path, OpenMode::Existing, {"PRAGMA synchronous = NORMAL", kSchema});
  if (!db) return std::move(db).error();
  return std::shared_ptr<ShieldSiteStore>(new ShieldSiteStore(*db, std::move(clock)));
}

Result<std::vector<std::string>> ShieldSiteStore::sites() {
  std::lock_guard lock(mutex_);
  // Declared after the lock, so the statement is finalized before the mutex is released, on the
  // error returns too.
  auto stmt = Statement::prepare(db_, "SELECT site FROM shield_exempt_sites ORDER BY site");
  if (!stmt) return std::move(stmt).error();
  std::vector<std::string> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    std::string site;
    // A row that does not read as text names no site the shell could match.
    if (stmt->read_text(0, site) && !site.empty()) out.push_back(std::move(site));
  }
  return out;
}

Status ShieldSiteStore::add(std::string_view site) {
  if (site.empty()) return Error("Üres webhely");
  std::lock_guard lock(mutex_);
  auto stmt = Statement::prepare(db_, "INSERT OR IGNORE INTO shield_exempt_sites (site, added_at) VALUES (?, ?)");
  if (!stmt) return std::move(stmt).error();
  if (auto st = stmt->bind(1, site); !st) return st;
  const int64_t now = clock_ ? clock_() : system_unix_seconds();
  if (auto st = stmt->bind(2, now < 0 ? 0 : now); !st) return st;
  // For a site already in the table the insert is ignored: the step still succeeds and the row
  // keeps its first added_at.
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  return {};
}

Result<bool> ShieldSiteStore::remove(std::string_view site) {
  std::lock_guard lock(mutex_);
  auto stmt = Statement::prepare(db_, "DELETE FROM shield_exempt_sites WHERE site = ?");
  if (!stmt) return std::move(stmt).error();
  if (auto st = stmt->bind(1, site); !st) return std::move(st).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  // The count belongs to the connection's latest completed change, so it must be read while the
  // mutex is still held. The primary key limits it to 0 or 1.
  return sqlite3_changes64(db_) > 0;
}

std::shared_ptr<ShieldSiteStore> open_shield_site_store(const std::filesystem::path& data_dir) {
  auto store = ShieldSiteStore::open(data_dir / "history.sqlite");
  if (!store) {
    kLog.warn("shield_exempt_sites tábla megnyitása sikertelen — a kivételek csak erre a futásra szólnak",
              {{"error", store.error()}});
    return nullptr;
  }
  return std::move(store).value();
}

}  // namespace velko
