#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/text.h"

// A prepared statement that lives for one call. The store prepares every statement
// afresh instead of caching it, so nothing outlives the mutex hold that made it.
namespace velko::store_detail {

// The connection's last error as an Error with SQLite's message.
inline Error db_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return db_error(db);
    }
    return Statement(db, stmt);
  }

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Parameters are 1-based, as in SQLite.
  Status bind(int index, std::string_view text) {
    // A null data pointer would bind SQL NULL, so an empty text always gets a real pointer.
    const char* data = text.data() != nullptr ? text.data() : "";
    return check(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  Status bind(int index, int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }
  Status bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

  // True when a row is ready, false when the statement has finished.
  Result<bool> step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return db_error(db_);
  }

  // Typed column reads that refuse a value stored with another type.
  bool read_i64(int column, int64_t& out) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(stmt_, column);
    return true;
  }
  // Text must be valid UTF-8: the rows end up in JSON for the pages.
  bool read_text(int column, std::string& out) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return false;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    out.assign(p != nullptr ? p : "", p != nullptr ? static_cast<size_t>(n) : 0);
    return is_valid_utf8(out);
  }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check(int rc) {
    if (rc == SQLITE_OK) return {};
    return db_error(db_);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace velko::store_detail

// The TRY helpers keep the per-operation code to the statements themselves.
#define VELKO_TRY_STATUS(expr)                                   \
  do {                                                           \
    auto velko_status_ = (expr);                                 \
    if (!velko_status_) return std::move(velko_status_).error(); \
  } while (0)

#define VELKO_TRY_ASSIGN(var, expr)                          \
  auto var##_result = (expr);                                \
  if (!var##_result) return std::move(var##_result).error(); \
  auto var = std::move(var##_result).value()
