#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "protocol/bridge.h"
#include "shell/fakes.h"
#include "shell/shell.h"
#include "store/favicon_store.h"
#include "store/history_store.h"
#include "store/shield_sites.h"

namespace velko::testing {

// A fresh folder under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RigOptions {
  Settings settings = new_settings("");
  bool with_store = true;
  bool with_hud = true;
  bool fail_chrome = false;
  bool fail_first_content = false;
  std::vector<std::string> open_at_start = {};
  // Sites kept as exempt from protection before start-up (with the store only).
  std::vector<std::string> exempt_sites = {};
  // The session file the previous run left in the data folder; none when unset.
  std::optional<std::string> session_file = std::nullopt;
};

// A whole controller on fakes and a real store file: start-up, then events and page
// messages exactly as the event loop would hand them over.
class Rig {
 public:
  explicit Rig(RigOptions options = {});
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A page message from the chrome or HUD page (their bridges accept every message).
  void send(std::string_view message_json);
  // A message posted in a tab's view (the active tab unless `tab` is given) by the
  // document at `source_url`, handed to the browser's own content bridge exactly as the
  // engine glue hands it over; false when the bridge dropped it.
  bool send_from_tab(std::string_view message_json, std::string_view source_url,
                     protocol::ContentSource source = protocol::ContentSource::OwnScript,
                     std::optional<TabId> tab = std::nullopt);
  // The same for a page that posted a value other than a string: `json` is its JSON text.
  bool send_object_from_tab(std::string_view json, std::string_view source_url,
                            protocol::ContentSource source = protocol::ContentSource::Page);
  void event(UserEvent e) { shell->handle(std::move(e)); }

  ViewRecord& chrome() { return *factory.chrome; }
  ViewRecord& hud() { return *factory.hud; }
  // The newest view made for the tab (it may since have been closed).
  ViewRecord* tab_view(TabId id) { return factory.latest_for(id).get(); }
  bool has_live_view(TabId id) const { return shell->views.count(id) > 0; }

  // The payloads of the chrome pushes of one type, oldest first.
  std::vector<json::Value> chrome_payloads(std::string_view type);
  // The last "tabs.update" as (id, state) pairs and the active id ("null" when none).
  std::vector<std::pair<uint64_t, std::string>> last_tab_states();
  std::string last_active_text();
  void clear_records();

  TempDir dir;
  FakeClock clock;
  FakeViewFactory factory;
  FakeWindow window;
  FakePlatform platform;
  FakeTimers timers;
  FakeLifecycle lifecycle;
  std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
  std::shared_ptr<blocker::Blocker> blocker;  // the real engine on a one-rule list
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
  int64_t unix_now = 1'700'000'000;
  std::shared_ptr<HistoryStore> store;
  std::shared_ptr<FaviconStore> favicons;
  std::shared_ptr<ShieldSiteStore> shield_sites;
  std::unique_ptr<Shell> shell;
};

// Every log line, DEBUG included, while the object lives.
class CapturedLog {
 public:
  CapturedLog() {
    log::init({.filter = log::parse_filter("debug"), .color = false});
    log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~CapturedLog() {
    log::set_sink({});
    log::init({.filter = log::parse_filter("info"), .color = false});
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  size_t count(std::string_view text) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

// Member lookup that fails the test instead of crashing.
const json::Value& member(const json::Value& v, std::string_view key);

}  // namespace velko::testing
