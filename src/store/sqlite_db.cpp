#include "store/sqlite_db.h"

#include <string>
#include <system_error>

#include "base/text.h"

namespace velko::store_detail {

Status exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  Error err(message != nullptr ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return err;
}

Result<sqlite3*> open_database(const std::filesystem::path& path, OpenMode mode,
                               std::initializer_list<const char*> setup) {
  const std::string display = path.string();
  auto fail = [&](std::string cause) {
    return Error("history.sqlite megnyitása sikertelen: " + display, Error(std::move(cause)));
  };
  if (mode == OpenMode::Create && path.has_parent_path()) {
    // The folder normally exists already (start-up creates it); a failure here shows up
    // as the open error below, which names the file.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  // SQLite takes the name as a NUL-terminated UTF-8 string: anything else would open a
  // different file than the one named.
  if (!is_valid_utf8(display) || display.find('\0') != std::string::npos) {
    return fail("az útvonal nem érvényes UTF-8 szöveg");
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::Create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(display.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(std::move(message));
  }
  sqlite3_busy_timeout(db, 5000);
  for (const char* sql : setup) {
    if (auto st = exec(db, sql); !st) {
      sqlite3_close_v2(db);
      return fail(st.error().context());
    }
  }
  return db;
}

}  // namespace velko::store_detail
