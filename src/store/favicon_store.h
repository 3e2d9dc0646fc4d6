#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/history_store.h"

struct sqlite3;

namespace velko {

// The icons sites gave for their pages, one small PNG per host, in the profile database
// next to the history, bookmarks and shortcuts whose rows they belong to.
//
// A connection of its own to the same file (the database runs in WAL mode, so the two
// connections do not block each other's readers), behind its own mutex; every call
// commits on its own, as in HistoryStore. Opening adds the table to a profile made by an
// older version and leaves every other table alone.
class FaviconStore {
 public:
  // The host a stored URL belongs to, as the icon keys are written; nullopt for a URL
  // that has no icon of its own. Given by the caller, so that the store and the pages
  // read hosts by one rule.
  using HostOf = std::function<std::optional<std::string>(std::string_view url)>;

  // The largest icon kept, in bytes of PNG.
  static constexpr size_t kMaxPngBytes = 64 * 1024;

  // `path` is the profile database that HistoryStore::open made. Fails with
  // "history.sqlite megnyitása sikertelen: " + path over the database error.
  static Result<std::shared_ptr<FaviconStore>> open(const std::filesystem::path& path, UnixClock clock = {});

  ~FaviconStore();
  FaviconStore(const FaviconStore&) = delete;
  FaviconStore& operator=(const FaviconStore&) = delete;

  // Keeps `png` as the icon of `host`. True when something changed (a new host or other
  // bytes); storing the same icon again writes nothing. An empty host, an empty icon or
  // one above kMaxPngBytes is refused.
  Result<bool> put(std::string_view host, std::string_view png);
  Result<std::optional<std::string>> get(std::string_view host);
  // Removes the icons of hosts that no history entry, bookmark or home shortcut uses any
  // more, and returns how many went.
  Result<uint64_t> prune(const HostOf& host_of);

 private:
  FaviconStore(sqlite3* db, UnixClock clock);
  int64_t now() const;

  std::mutex mutex_;
  sqlite3* db_;
  UnixClock clock_;
};

// Start-up's way in, like open_profile_store: null (and one warning) when the database
// cannot be opened, and the browser runs without stored icons.
std::shared_ptr<FaviconStore> open_favicon_store(const std::filesystem::path& data_dir);

}  // namespace velko
