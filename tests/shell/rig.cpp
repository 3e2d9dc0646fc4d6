/*
 * Builds a complete shell on fakes and a temporary directory, then lets tests send it messages and
 * read back what it pushed to the chrome. The constructor fills the directories, stores and
 * failure switches first, as Shell::create takes them as input. Messages pass through the real
 * protocol parsers before they reach the shell, so malformed ones are stopped there. The reading
 * helpers work on the pushes recorded since the last clear_records.
 */
#include "shell/rig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "protocol/bridge.h"

namespace velko::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velko-shell-XXXXXX").string();
  // mkdtemp writes the final name into the string's own buffer, which path_ then takes over.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

// Owner rights are added back first, because a test may have made the directory read-only and its
// entries could then not be removed. The error_code overloads keep the destructor from throwing.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

Rig::Rig(RigOptions options) {
  blocker = blocker::build_adblock_engine("||ads.example^\n").value();
  factory.fail_hud = !options.with_hud;
  factory.fail_chrome = options.fail_chrome;
  factory.fail_next_content = options.fail_first_content ? 1 : 0;
  platform.dirs = {dir.path() / "data", dir.path() / "cache", dir.path() / "config", dir.path() / "webview"};
  platform.downloads_dir = dir.path() / "Letöltések";
  for (const auto& p : {platform.dirs.data, platform.dirs.cache, platform.dirs.config}) {
    std::filesystem::create_directories(p);
  }
  if (options.session_file) {
    // Written before the shell is created, so the shell can find a session at startup.
    std::ofstream(platform.dirs.data / "session.json", std::ios::binary) << *options.session_file;
  }
  if (options.with_store) {
    // The three stores open the same database file. Each clock callback captures this and reads
    // unix_now when called, so a test can move time later, but the Rig must stay at the same
    // address.
    auto opened = HistoryStore::open(platform.dirs.data / "history.sqlite", [this] { return unix_now; });
    if (!opened) throw std::runtime_error(opened.error().display());
    store = std::move(opened).value();
    auto icons = FaviconStore::open(platform.dirs.data / "history.sqlite", [this] { return unix_now; });
    if (!icons) throw std::runtime_error(icons.error().display());
    favicons = std::move(icons).value();
    auto sites = ShieldSiteStore::open(platform.dirs.data / "history.sqlite", [this] { return unix_now; });
    if (!sites) throw std::runtime_error(sites.error().display());
    shield_sites = std::move(sites).value();
    // Exempt sites are added only when stores are requested; with with_store off the list has no
    // effect.
    for (const auto& site : options.exempt_sites) {
      if (!shield_sites->add(site)) throw std::runtime_error("exempt site");
    }
  }
  ShellParts parts;
  parts.proxy = proxy;
  parts.settings = options.settings;
  parts.dirs = platform.dirs;
  // The parts hold plain pointers to members of the Rig, so these have to outlive the shell.
  parts.window = &window;
  parts.factory = &factory;
  parts.platform = &platform;
  parts.clock = &clock;
  parts.timers = &timers;
  parts.lifecycle = &lifecycle;
  parts.blocker = blocker;
  parts.store = store;
  parts.favicons = favicons;
  parts.shield_sites = shield_sites;
  parts.updater = updater;
  parts.resources.chrome_html =
      R"(<html><script type="application/json" id="velko-chrome-state">__VELKO_CHROME_STATE__</script>chrome</html>)";
  parts.resources.hud_html = "<html>hud</html>";
  parts.resources.content_scripts = {"/*keys*/", "/*cosmetic*/", "/*cookies*/"};
  parts.resources.reader_script = "/*reader*/";
  parts.open_at_start = options.open_at_start;
  auto created = Shell::create(std::move(parts));
  if (!created) throw std::runtime_error(created.error().display());
  shell = std::move(created).value();
}

void Rig::send(std::string_view message_json) {
  auto msg = protocol::receive_ui_message(message_json, "IPC parse hiba");
  // A fatal assertion only leaves this function: the message is not delivered, but the calling
  // test goes on.
  ASSERT_TRUE(msg) << message_json;
  shell->handle(event::Ipc{std::move(msg).value(), std::nullopt});
}

// Returns false when the parser rejects the message for its content or source, and the shell then
// sees nothing. Without a tab given, the message counts as coming from the active one.
bool Rig::send_from_tab(std::string_view message_json, std::string_view source_url, protocol::ContentSource source,
                        std::optional<TabId> tab) {
  if (!tab) tab = shell->tabs.active();
  auto msg = protocol::receive_content_message({message_json, std::nullopt, source_url, source});
  if (!msg) return false;
  shell->handle(event::Ipc{std::move(msg).value(), tab});
  return true;
}

bool Rig::send_object_from_tab(std::string_view json, std::string_view source_url, protocol::ContentSource source) {
  // The JSON goes into the second field and the first stays empty, the reverse of send_from_tab.
  auto msg = protocol::receive_content_message({std::nullopt, json, source_url, source});
  if (!msg) return false;
  shell->handle(event::Ipc{std::move(msg).value(), shell->tabs.active()});
  return true;
}

std::vector<json::Value> Rig::chrome_payloads(std::string_view type) {
  std::vector<json::Value> out;
  for (const auto& v : chrome().pushes()) {
    const json::Value* t = v.find("type");
    if (!t || t->text != type) continue;
    const json::Value* p = v.find("payload");
    // A push without a payload is kept as null, so the number of results still equals the number
    // of pushes of that type.
    out.push_back(p ? *p : json::Value::null());
  }
  return out;
}

// Only the newest tabs.update counts, in its tab order. An id that is not an unsigned number shows
// up as 999; no update at all gives an empty list.
std::vector<std::pair<uint64_t, std::string>> Rig::last_tab_states() {
  auto updates = chrome_payloads("tabs.update");
  std::vector<std::pair<uint64_t, std::string>> out;
  if (updates.empty()) return out;
  for (const auto& t : member(updates.back(), "tabs").items) {
    out.emplace_back(member(t, "id").as_u64().value_or(999), member(t, "state").text);
  }
  return out;
}

std::string Rig::last_active_text() {
  auto updates = chrome_payloads("tabs.update");
  if (updates.empty()) return "<none>";
  const auto& a = member(updates.back(), "active");
  return a.is_null() ? "null" : a.text;
}

void Rig::clear_records() {
  chrome().clear();
  // The HUD is optional, since a Rig made without one has nothing to clear.
  if (factory.hud) hud().clear();
  for (auto& r : factory.content_records) r->clear();
  factory.stack->clear();
  window.ops.clear();
}

const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value kMissing = json::Value::of_string("<missing>");
  const json::Value* m = v.find(key);
  EXPECT_NE(m, nullptr) << "no member " << key;
  return m ? *m : kMissing;
}

}  // namespace velko::testing
