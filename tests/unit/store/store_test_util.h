#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "store/history_store.h"

namespace velko::testing {

// A clock the test moves by hand; shared so the store can keep a copy of the function.
struct ManualClock {
  std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(1'700'000'000);

  UnixClock fn() const {
    auto n = now;
    return [n] { return n->load(); };
  }
  void set(int64_t t) const { now->store(t); }
};

// A second, independent connection to the same file, for looking behind the store's
// back and for changing the file as other software could.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "raw open failed: " << sqlite3_errmsg(db_);
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      ADD_FAILURE() << "raw exec failed: " << (msg ? msg : "?") << " in " << sql;
    }
    sqlite3_free(msg);
  }

  // Every row of a query, each column as text ("NULL" for SQL NULL), joined with '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "raw prepare failed: " << sqlite3_errmsg(db_) << " in " << sql;
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += '|';
        const auto* t = sqlite3_column_text(stmt, i);
        row += t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, i)) : "NULL";
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "<no row>" : r.front();
  }

  int64_t count(const std::string& table) { return std::stoll(one("SELECT count(*) FROM " + table)); }

 private:
  sqlite3* db_ = nullptr;
};

// Captures log lines for the duration of a test.
class LogCapture {
 public:
  LogCapture() {
    log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { log::set_sink({}); }
  std::vector<std::string> matching(std::string_view s) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(s) != std::string::npos) out.push_back(l);
    return out;
  }
  std::vector<std::string> lines;
};

}  // namespace velko::testing
