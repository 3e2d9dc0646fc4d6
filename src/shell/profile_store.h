#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

// What the shell needs from the profile store (history, bookmarks, home shortcuts). The
// SQLite store implements it through a thin adapter; the shell never sees SQL.
namespace velko::port {

struct HistoryEntry {
  int64_t id = 0;
  std::string url;
  std::string title;
  int64_t visited_at = 0;
};

struct HomeShortcut {
  int64_t id = 0;
  std::string url;
  std::string title;
  std::optional<std::string> keyword;
  int64_t created_at = 0;
  int64_t last_opened_at = 0;
};

struct BarItem {
  std::string url;
  std::string title;
  bool operator==(const BarItem&) const = default;
};

enum class ImportSource { Chrome, Edge };

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;

  virtual Result<int64_t> add_visit(const std::string& url, const std::string& title) = 0;
  virtual Result<std::vector<HistoryEntry>> list_history() = 0;  // newest first, at most 2000
  virtual Result<uint64_t> remove_history_entry(int64_t id) = 0;
  virtual Result<uint64_t> clear_history() = 0;

  virtual Result<bool> toggle_bookmark(const std::string& url, const std::string& title) = 0;
  virtual Result<uint64_t> remove_bookmark(const std::string& url) = 0;
  virtual Result<uint64_t> clear_bookmarks() = 0;

  virtual Result<int64_t> add_home_shortcut(const std::string& url, const std::string& title,
                                            const std::optional<std::string>& keyword) = 0;
  virtual Result<std::vector<HomeShortcut>> list_home_shortcuts() = 0;  // most recently opened first
  virtual Status remove_home_shortcut(int64_t id) = 0;
  virtual Result<uint64_t> remove_home_shortcut_by_url(const std::string& url) = 0;
  virtual Result<std::optional<std::string>> resolve_keyword(const std::string& keyword) = 0;
  virtual Status touch_home_shortcut(const std::string& url) = 0;
  virtual Result<uint64_t> prune_home_shortcuts(uint64_t days) = 0;

  // The bookmark bar's entries (bookmarks, then shortcuts, http(s) only, each site once).
  virtual std::vector<BarItem> bookmark_bar_items() = 0;
  // Imports the other browser's bookmarks; the number imported.
  virtual Result<uint64_t> import_bookmarks(ImportSource source) = 0;
};

}  // namespace velko::port
