/*
 * Turns the open tabs into a small JSON text and back, and puts such text on disk from a
 * background thread. Both directions pass each address through session_url, so a page that cannot
 * be restored is dropped on saving and on loading, and the active index is recomputed for the tabs
 * that stay. In the writer, update only leaves the newest text as pending; the thread or flush
 * takes it and writes it, and finish writes the last text and closes the way for others. mutex_
 * guards the pending text, write_mutex_ the file and its counters, and the two are never held
 * together.
 */
#include "shell/session.h"

#include <algorithm>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "settings/settings.h"
#include "shell/internal_pages.h"
#include "update/thread_name.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_session");

// A session file is small; anything far larger is not one of ours.
constexpr size_t kMaxSessionBytes = 32u << 20;

}  // namespace

std::optional<std::string> session_url(std::string_view raw) {
  const std::string_view url = trim_ascii(raw);
  if (url.empty()) return std::nullopt;
  // Internal pages first: their alias form starts like any http address.
  if (is_internal_url(url)) {
    // Returns the constant instead of the text given, so different forms of one page are saved
    // alike. Internal pages other than these three are not restored.
    switch (route_internal_url(url)) {
      case InternalRoute::NewTab: return std::string(kNewTabUrl);
      case InternalRoute::Settings: return std::string(kSettingsUrl);
      case InternalRoute::History: return std::string(kHistoryUrl);
      default: return std::nullopt;
    }
  }
  if (starts_with_ascii_ci(url, "http://") || starts_with_ascii_ci(url, "https://") ||
      starts_with_ascii_ci(url, "file:///")) {
    return std::string(url);
  }
  return std::nullopt;
}

SavedSession session_of(const std::vector<Tab>& tabs, std::optional<TabId> active, bool clean) {
  SavedSession out;
  out.clean = clean;
  bool active_seen = false;
  for (const Tab& tab : tabs) {
    const bool is_active = active && tab.id == *active;
    auto url = session_url(tab.url);
    if (!url) {
      // A dropped active tab hands the mark to the kept tab before it.
      if (is_active && !out.tabs.empty()) {
        out.active = out.tabs.size() - 1;
        active_seen = true;
      }
      continue;
    }
    if (is_active) {
      // The position among kept tabs, not open ones: with one dropped tab before it, the second
      // tab gets 0.
      out.active = out.tabs.size();
      active_seen = true;
    }
    // The title the strip shows until the page loads again; a tab that had none yet
    // shows its address, as a fresh tab does.
    out.tabs.push_back({*url, tab.title.empty() ? *url : tab.title});
  }
  // Covers no active tab and an active one dropped with no kept tab before it; the first kept tab
  // is then active.
  if (!active_seen) out.active = 0;
  return out;
}

std::string session_to_json(const SavedSession& s) {
  // The version must match the one parse_session accepts. No tabs gives
  // {"version":1,"clean":true,"active":0,"tabs":[]}, which parses again.
  std::string out = "{\"version\":1,\"clean\":";
  out += s.clean ? "true" : "false";
  out += ",\"active\":" + std::to_string(s.active) + ",\"tabs\":[";
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    if (i) out += ',';
    out += "{\"url\":";
    // Addresses and titles hold arbitrary text, so they are quoted by the JSON helper, unlike the
    // numbers and flags.
    json::append_quoted(out, s.tabs[i].url);
    out += ",\"title\":";
    json::append_quoted(out, s.tabs[i].title);
    out += '}';
  }
  out += "]}";
  return out;
}

Result<SavedSession> parse_session(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::move(parsed).error().wrap("munkamenet-fájl nem értelmezhető");
  const json::Value& root = *parsed;
  if (!root.is_object()) return Error("munkamenet-fájl: nem JSON objektum");
  const json::Value* version = root.find("version");
  // as_u64 gives an optional, and an empty one differs from 1, so a version that is not a number
  // is refused as well.
  if (!version || version->as_u64() != 1u) return Error("munkamenet-fájl: ismeretlen verzió");
  const json::Value* clean = root.find("clean");
  const json::Value* active = root.find("active");
  const json::Value* tabs = root.find("tabs");
  if (!clean || !clean->is_bool() || !active || !active->as_u64() || !tabs || !tabs->is_array()) {
    return Error("munkamenet-fájl: hiányzó vagy hibás mező");
  }
  // From here on the reading is lenient: a bad frame fails the whole file, a bad tab is only
  // skipped.
  SavedSession out;
  out.clean = clean->boolean;
  const uint64_t wanted_active = *active->as_u64();
  bool active_kept = false;
  for (size_t i = 0; i < tabs->items.size(); ++i) {
    const json::Value& item = tabs->items[i];
    if (!item.is_object()) continue;
    const json::Value* url = item.find("url");
    const json::Value* title = item.find("title");
    if (!url || !url->is_string()) continue;
    auto kept = session_url(url->text);
    if (!kept) continue;
    // The saved index counts every item in the file, skipped ones too. With three items, the first
    // unusable and active 2, the third becomes index 1. If the active item itself is skipped, the
    // first kept tab is active.
    if (i == wanted_active) {
      out.active = out.tabs.size();
      active_kept = true;
    }
    out.tabs.push_back({*kept, title && title->is_string() ? title->text : *kept});
  }
  if (!active_kept) out.active = 0;
  return out;
}

std::optional<SavedSession> load_session(const std::filesystem::path& path) {
  // A file that is not there ends here without a warning; the failures below are logged.
  if (!fs::metadata_readable(path)) return std::nullopt;
  auto bytes = fs::read_file(path);
  if (!bytes) {
    kLog.warn("munkamenet-fájl olvasása sikertelen", {{"error", bytes.error()}});
    return std::nullopt;
  }
  // The limit is 33,554,432 bytes, and a file of exactly that size is still parsed.
  if (bytes->size() > kMaxSessionBytes) {
    kLog.warn("munkamenet-fájl túl nagy — figyelmen kívül hagyva", {{"bytes", bytes->size()}});
    return std::nullopt;
  }
  auto session = parse_session(*bytes);
  if (!session) {
    kLog.warn("munkamenet-fájl hibás — figyelmen kívül hagyva", {{"error", session.error()}});
    return std::nullopt;
  }
  return std::move(session).value();
}

// ---------------------------------------------------------------- the writer

SessionWriter::SessionWriter(std::filesystem::path path, std::chrono::milliseconds delay)
    : path_(std::move(path)), delay_(delay) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // No thread: the file is written only by flush and finish.
    kLog.warn("munkamenet-mentő szál indítása sikertelen", {{"error", e.what()}});
  }
}

// Does not write pending text: the thread returns as soon as it sees stopping_. Call flush or
// finish first if that text matters. The join keeps the thread from using a destroyed object.
SessionWriter::~SessionWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SessionWriter::update(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // Once finish has run, later updates are dropped.
    if (finished_) return;
    pending_ = std::move(text);
  }
  wake_.notify_all();
}

void SessionWriter::run() {
  update::name_current_thread("velko-session");
  std::unique_lock lock(mutex_);
  while (true) {
    // The condition also catches text that arrived while the thread was writing and not waiting.
    wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
    if (stopping_) return;
    // Quiet for `delay` first: a burst of changes (a page loading in many tabs, a tab
    // dragged along the strip) ends in one write.
    while (true) {
      std::string seen = *pending_;
      // Only stopping_ ends this wait early; an update wakes it, but the full delay still passes.
      // With a delay of 1000 ms, text A at 0 and B at 400, the check at 1000 finds a change, and B
      // is written at 2000.
      if (wake_.wait_for(lock, delay_, [this] { return stopping_; })) return;
      if (!pending_ || *pending_ == seen) break;
    }
    if (!pending_) continue;  // flushed meanwhile
    std::string text = std::move(*pending_);
    pending_.reset();
    // Released during the disk write so that update does not block on it.
    lock.unlock();
    if (auto st = write(text); !st) kLog.warn("munkamenet mentése sikertelen", {{"error", st.error()}});
    lock.lock();
  }
}

Status SessionWriter::flush() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    text = std::move(pending_);
    // Moving out of an optional leaves it filled with a moved-from string; without the reset the
    // thread would take that for pending text.
    pending_.reset();
  }
  if (!text) return {};
  return write(*text);
}

Status SessionWriter::finish(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // Order matters: first no new text can come in, then the lock below waits for a write already
    // running, then writes_ended_ turns away one the thread has taken but not started.
    finished_ = true;
    pending_.reset();
  }
  std::lock_guard lock(write_mutex_);
  writes_ended_ = true;
  ++writes_;
  last_written_ = text;
  if (path_.has_parent_path()) (void)fs::create_directories(path_.parent_path());
  return fs::write_file_atomic(path_, text, "munkamenet mentése: " + path_.string());
}

Status SessionWriter::write(const std::string& text) {
  std::lock_guard lock(write_mutex_);
  // A write the loop asked for before the final one must not land after it.
  if (writes_ended_ || text == last_written_) return {};
  if (path_.has_parent_path()) (void)fs::create_directories(path_.parent_path());
  auto st = fs::write_file_atomic(path_, text, "munkamenet mentése: " + path_.string());
  // Only a successful write is remembered, so the same text is tried again after a failure instead
  // of being skipped as unchanged.
  if (st) {
    last_written_ = text;
    ++writes_;
  }
  return st;
}

uint64_t SessionWriter::writes() const {
  // Waits for a write in progress, as the count shares its lock.
  std::lock_guard lock(write_mutex_);
  return writes_;
}

}  // namespace velko
