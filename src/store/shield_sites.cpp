#include "store/shield_sites.h"

#include <sqlite3.h>

#include "base/log.h"
#include "base/text.h"
#include "store/sqlite_statement.h"

namespace velko {

using store_detail::db_error;
using store_detail::Statement;

namespace {

constexpr log::Logger kLog("velko_store");

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS shield_exempt_sites (
  site TEXT PRIMARY KEY NOT NULL,
  added_at INTEGER NOT NULL
);
)sql";

Status exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  Error err(message != nullptr ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return err;
}

}  // namespace

ShieldSiteStore::ShieldSiteStore(sqlite3* db, UnixClock clock) : db_(db), clock_(std::move(clock)) {}

ShieldSiteStore::~ShieldSiteStore() { sqlite3_close_v2(db_); }

Result<std::shared_ptr<ShieldSiteStore>> ShieldSiteStore::open(const std::filesystem::path& path, UnixClock clock) {
  const std::string display = path.string();
  auto fail = [&](std::string cause) {
    return Error("history.sqlite megnyitása sikertelen: " + display, Error(std::move(cause)));
  };
  if (!is_valid_utf8(display) || display.find('\0') != std::string::npos) {
    return fail("az útvonal nem érvényes UTF-8 szöveg");
  }
  sqlite3* db = nullptr;
  // The history store has made the file; this connection never creates one of its own.
  const int rc = sqlite3_open_v2(display.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(std::move(message));
  }
  sqlite3_busy_timeout(db, 5000);
  for (const char* sql : {"PRAGMA synchronous = NORMAL", kSchema}) {
    if (auto st = exec(db, sql); !st) {
      sqlite3_close_v2(db);
      return fail(st.error().context());
    }
  }
  return std::shared_ptr<ShieldSiteStore>(new ShieldSiteStore(db, std::move(clock)));
}

Result<std::vector<std::string>> ShieldSiteStore::sites() {
  std::lock_guard lock(mutex_);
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
