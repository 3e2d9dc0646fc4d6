#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;

namespace velko {

struct HistoryEntry {
  int64_t id = 0;
  std::string url;
  std::string title;
  int64_t visited_at = 0;

  bool operator==(const HistoryEntry&) const = default;
};

struct Bookmark {
  int64_t id = 0;
  std::string url;
  std::string title;
  int64_t created_at = 0;

  bool operator==(const Bookmark&) const = default;
};

struct HomeShortcut {
  int64_t id = 0;
  std::string url;
  std::string title;
  std::optional<std::string> keyword;  // NULL in the database
  int64_t created_at = 0;
  int64_t last_opened_at = 0;

  bool operator==(const HomeShortcut&) const = default;
};

// Unix time in whole seconds. The default reads the system clock; a clock before 1970
// gives 0.
using UnixClock = std::function<int64_t()>;
int64_t system_unix_seconds();

// The user's history, bookmarks and home shortcuts in one SQLite file ("history.sqlite").
//
// One connection behind one mutex. Every operation holds the mutex for its whole run, so
// an operation made of several statements (toggle, shortcut add, keyword resolve) never
// interleaves with another one. Statements are prepared afresh on every call and each
// commits on its own: there is no transaction across statements, so every acknowledged
// change is on disk when the call returns. Errors carry SQLite's message.
class HistoryStore {
 public:
  // Opens (creating if missing) the database file, sets the busy time-out, WAL and
  // synchronous NORMAL, and creates the tables and indexes that do not exist yet. Fails
  // with "history.sqlite megnyitása sikertelen: " + path over the database error.
  static Result<std::shared_ptr<HistoryStore>> open(const std::filesystem::path& path, UnixClock clock = {});

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  Result<int64_t> add_visit(std::string_view url, std::string_view title);
  // Gives the visit row `id` a new title; its time and place in the list stay. A page
  // whose title keeps changing thus stays one row. 0 when the row is gone.
  Result<uint64_t> set_visit_title(int64_t id, std::string_view title);
  // Up to 2000 rows, newest first. Rows that do not read as the expected types are skipped.
  Result<std::vector<HistoryEntry>> list_history();
  Result<uint64_t> remove_history_entry(int64_t id);
  Result<uint64_t> clear_history();

  // True when the page is bookmarked afterwards.
  Result<bool> toggle_bookmark(std::string_view url, std::string_view title);
  // All bookmarks, newest first. Rows that do not read as the expected types are skipped.
  Result<std::vector<Bookmark>> list_bookmarks();
  Result<uint64_t> remove_bookmark(std::string_view url);
  Result<uint64_t> clear_bookmarks();
  // Adds a bookmark unless one with this URL exists (then nothing changes: the existing
  // row keeps its title and date). True when a row was added. Used by bookmark import.
  Result<bool> insert_bookmark_if_absent(std::string_view url, std::string_view title);

  // Adds or updates the shortcut of `url` and returns its id. The keyword is trimmed of
  // white space; an empty one counts as none. Fails with "Ez a kulcsszó már foglalt másik
  // URL-hez: " + keyword when another URL holds the keyword in any ASCII letter case.
  Result<int64_t> add_home_shortcut(std::string_view url, std::string_view title,
                                    std::optional<std::string_view> keyword);
  // Most recently opened first. A row that does not read as the expected types fails the
  // whole list.
  Result<std::vector<HomeShortcut>> list_home_shortcuts();
  Status remove_home_shortcut(int64_t id);
  Result<uint64_t> remove_home_shortcut_by_url(std::string_view url);
  // The URL of the shortcut with this keyword (trimmed, ASCII case-insensitive), whose
  // last-opened time becomes now; nullopt when no shortcut has it.
  Result<std::optional<std::string>> resolve_keyword(std::string_view keyword);
  Status touch_home_shortcut(std::string_view url);
  // Removes the shortcuts last opened more than `days` days ago. A span too large for
  // signed 64-bit seconds removes nothing.
  Result<uint64_t> prune_home_shortcuts(uint64_t days);

  const std::filesystem::path& path() const { return path_; }

 private:
  HistoryStore(sqlite3* db, std::filesystem::path path, UnixClock clock);
  int64_t now() const;

  std::mutex mutex_;
  sqlite3* db_;
  std::filesystem::path path_;
  UnixClock clock_;
};

// Start-up's way in: opens "history.sqlite" in the data directory. When that fails the
// browser runs without history, bookmarks and shortcuts: the failure is logged once as a
// warning and the result is null.
std::shared_ptr<HistoryStore> open_profile_store(const std::filesystem::path& data_dir);

}  // namespace velko
