#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "shell/tabs.h"

namespace velko {

// The file in the data folder that holds the open tabs.
inline constexpr std::string_view kSessionFileName = "session.json";

// What the "on_startup" setting offers: the home page (as ever), or the tabs of the
// previous run.
inline constexpr std::string_view kStartupHomepage = "homepage";
inline constexpr std::string_view kStartupLastSession = "last_session";

// The question a start asks after a run that did not end through the browser's own exit.
inline constexpr std::string_view kSessionRestoreQuestion =
    "Az előző munkamenet nem zárult le rendesen. Visszaállítás?";

struct SessionTab {
  std::string url;
  std::string title;
  bool operator==(const SessionTab&) const = default;
};

// The open tabs as kept in the profile, in strip order. `clean` is written only by the
// browser's own exit: a file that still says false belongs to a run that crashed or was
// killed.
struct SavedSession {
  std::vector<SessionTab> tabs;
  size_t active = 0;  // index into tabs
  bool clean = false;
  bool operator==(const SavedSession&) const = default;
};

// The address a tab at `url` is kept under: http, https and file addresses as they are,
// an internal page under its canonical address; nullopt for everything else (blank and
// error pages, data: and the like), which is not kept.
std::optional<std::string> session_url(std::string_view url);

// The tabs worth keeping, in order; the active tab's index points at the nearest kept tab.
SavedSession session_of(const std::vector<Tab>& tabs, std::optional<TabId> active, bool clean);

std::string session_to_json(const SavedSession& session);
// Strict about the shape, lenient about the tabs: a tab whose address would not be kept
// is skipped, an active index out of range becomes 0.
Result<SavedSession> parse_session(std::string_view text);

// Reads the profile's session file; nullopt when there is none or it does not parse (a
// WARN then).
std::optional<SavedSession> load_session(const std::filesystem::path& path);

// Keeps the session file up to date without slowing the loop: the loop hands over the
// newest text, and a thread of its own writes it (atomically, through a renamed temporary
// file) once no newer text has come for `delay`. `finish` writes the final text at once
// and ends the writing: nothing handed over later reaches the file.
class SessionWriter {
 public:
  SessionWriter(std::filesystem::path path, std::chrono::milliseconds delay);
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  void update(std::string text);
  // Writes what is waiting now instead of after the delay.
  Status flush();
  Status finish(std::string text);
  // How many times the file was written (for tests and the log).
  uint64_t writes() const;

 private:
  void run();
  Status write(const std::string& text);

  const std::filesystem::path path_;
  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;  // the fields below up to write_mutex_
  std::condition_variable wake_;
  std::optional<std::string> pending_;
  bool stopping_ = false;
  bool finished_ = false;
  mutable std::mutex write_mutex_;  // one write at a time; the fields below
  std::string last_written_;
  uint64_t writes_ = 0;
  bool writes_ended_ = false;
  std::thread thread_;
};

}  // namespace velko
