#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWebEngineProfile;
class QWebEngineDownloadRequest;

namespace velko::qt {

// An internal page's answer. Only status 200 carries a body: the engine's scheme jobs
// cannot send an error status, so anything else fails the request as not found.
struct InternalResponse {
  int status = 404;
  std::string content_type;
  std::string body;
};
// `initiator` is the origin of the document that asked, nullopt when the browser itself did.
using InternalRequestFn =
    std::function<InternalResponse(const std::string& url, const std::optional<std::string>& initiator)>;

// True when the request must be blocked. `source` is the top document's URL (empty when
// none), `type` the blocker's request type.
using RequestDecisionFn = std::function<bool(const std::string& url, const std::string& source, std::string_view type)>;

// One report about a download, as the downloads panel lists it.
struct DownloadUpdate {
  std::string filename;
  std::string state;  // "in_progress", "completed", "interrupted"
  std::string path;   // filled in the final report
  uint64_t id = 0;
  int64_t received = 0;
  int64_t total = -1;
};

struct ContentProfileConfig {
  std::filesystem::path storage;  // the web-view profile folder (cookies, site data)
  std::filesystem::path cache;
  std::filesystem::path default_downloads;  // used when the setting is blank
  std::string user_agent;
  InternalRequestFn serve_internal;
  RequestDecisionFn should_block;
  // Whether cookies are blocked now. Called on the engine's IO thread too: it must be
  // thread-safe and quick.
  std::function<bool()> cookies_blocked;
  std::function<std::string()> downloads_directory;               // the current setting, read per download
  std::function<void(const DownloadUpdate& update)> on_download;  // on the GUI thread
};

// The persistent profile every content view shares: its storage in the profile folder,
// the content user agent, request interception with the alias redirect, the `velko`
// scheme, downloads and the cookie filter. Lives for the whole process.
class ContentProfile final : public QObject {
  Q_OBJECT
 public:
  explicit ContentProfile(ContentProfileConfig config);
  QWebEngineProfile* profile() const { return profile_; }

 private:
  void on_download_requested(QWebEngineDownloadRequest* d);

  ContentProfileConfig config_;
  QWebEngineProfile* profile_ = nullptr;
  std::atomic<uint64_t> next_download_id_{0};
};

// The off-the-record profile of the chrome and HUD views: engine defaults, no
// interception, nothing stored.
QWebEngineProfile* ui_profile();
// Lets the chrome and HUD pages load from the internal scheme (the site icons in the tab
// strip and on the bookmark bar); `serve` decides what they may have. Before the first
// view of that profile is made.
void serve_internal_in_ui_profile(InternalRequestFn serve);

}  // namespace velko::qt
