#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/history_store.h"

struct sqlite3;

namespace velko {

// The sites where the person turned the blocker's protection off from the shield panel,
// one registrable domain per row, in the profile database beside the history.
//
// A connection of its own to the file HistoryStore::open made (WAL mode, so neither
// connection blocks the other's readers), behind its own mutex; every call commits on its
// own. Opening adds the table to an older profile and leaves every other table alone.
class ShieldSiteStore {
 public:
  // Fails with "history.sqlite megnyitása sikertelen: " + path over the database error.
  static Result<std::shared_ptr<ShieldSiteStore>> open(const std::filesystem::path& path, UnixClock clock = {});

  ~ShieldSiteStore();
  ShieldSiteStore(const ShieldSiteStore&) = delete;
  ShieldSiteStore& operator=(const ShieldSiteStore&) = delete;

  // Every kept site, in alphabetical order.
  Result<std::vector<std::string>> sites();
  // Keeps `site` (a second add changes nothing); an empty site is refused.
  Status add(std::string_view site);
  // Forgets `site`; true when it was kept.
  Result<bool> remove(std::string_view site);

 private:
  ShieldSiteStore(sqlite3* db, UnixClock clock);

  std::mutex mutex_;
  sqlite3* db_;
  UnixClock clock_;
};

// Start-up's way in: null (and one warning) when the table cannot be opened; the
// exemptions then last for the run only.
std::shared_ptr<ShieldSiteStore> open_shield_site_store(const std::filesystem::path& data_dir);

}  // namespace velko
