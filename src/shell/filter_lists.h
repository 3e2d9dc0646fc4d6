#pragma once

// The list keeper: follows the profile's filter-list subscriptions on a worker thread of
// its own, keeps their texts in the cache folder, compiles them (with the embedded list and
// the user's own rules) into the engine the blocker uses, and writes that engine to the
// cache so the next start loads it without parsing a list.
//
// Files: <config>/filter_lists.json (the subscriptions; absent: EasyList and EasyPrivacy),
// <config>/user_filters.txt (the user's own rules), and under <cache>/filters/ one
// <name>.txt and <name>.json per list (text and record) and engine.bin (the compiled engine).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "blocker/blocker.h"
#include "blocker/subscription.h"
#include "update/http_client.h"

namespace velko {

struct FilterListPaths {
  std::filesystem::path config_dir;
  std::filesystem::path cache_dir;  // the browser's cache folder; the lists go in its "filters"
  std::filesystem::path lists_file() const { return config_dir / "filter_lists.json"; }
  std::filesystem::path user_rules_file() const { return config_dir / "user_filters.txt"; }
  std::filesystem::path filters_dir() const { return cache_dir / "filters"; }
  std::filesystem::path engine_file() const { return filters_dir() / "engine.bin"; }
};

// One subscription as the settings page shows it.
struct FilterListStatus {
  std::string url;
  bool enabled = true;
  uint64_t rules = 0;
  int64_t updated_at = 0;  // Unix seconds of the last good fetch; 0: never
  std::string error;       // why the last attempt failed, empty when it did not
};

class FilterLists {
 public:
  struct Options {
    FilterListPaths paths;
    update::HttpSettings http;
    size_t max_list_bytes = 32u << 20;
    // The worker's first pass waits this long, so start-up never competes with it.
    std::chrono::milliseconds first_delay{std::chrono::seconds(5)};
    // Unix seconds; the tests move time on.
    std::function<int64_t()> now;
  };

  FilterLists(Options options, std::shared_ptr<blocker::AdblockEngine> target);
  ~FilterLists();  // stops and joins the worker
  FilterLists(const FilterLists&) = delete;
  FilterLists& operator=(const FilterLists&) = delete;

  // Start-up: reads the subscriptions and the small records, and puts the compiled engine
  // from the cache in force when it was built from exactly these sources. Reads no list
  // text. True when the compiled engine is in force.
  bool load_compiled();

  // Starts the worker: passes of `run_pass` when a list is due, on demand and on changes.
  void start();

  // One pass on the calling thread: fetches every enabled list that is due (every one
  // when `force`), then rebuilds and swaps the engine when its sources changed.
  void run_pass(bool force);

  // "Frissítés most": the worker fetches every enabled list at once.
  void refresh_now();
  // Changes the subscriptions or the user's rules; saved at once, applied by the worker.
  Status add_list(const std::string& url);
  Status set_list_enabled(const std::string& url, bool enabled);
  Status set_user_rules(const std::string& text);

  std::vector<FilterListStatus> status() const;
  std::string user_rules() const;
  // Called on the worker after a pass changed something the settings page shows.
  void set_on_change(std::function<void()> fn);

 private:
  void worker();
  void fetch(const blocker::Subscription& list, blocker::ListState& state);
  void rebuild(const blocker::FilterListConfig& config, const std::map<std::string, blocker::ListState>& states,
               const std::string& user_rules, uint64_t key);
  uint64_t source_key(const blocker::FilterListConfig& config, const std::map<std::string, blocker::ListState>& states,
                      const std::string& user_rules) const;
  blocker::ListState read_state(const std::string& url) const;
  void wake(bool force);

  Options options_;
  std::shared_ptr<blocker::AdblockEngine> target_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  blocker::FilterListConfig config_;
  std::string user_rules_;
  std::map<std::string, blocker::ListState> states_;
  uint64_t current_key_ = 0;
  bool force_ = false, changed_ = false, stop_ = false;
  std::function<void()> on_change_;
  std::thread thread_;
};

}  // namespace velko
