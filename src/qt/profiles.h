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

#include "blocker/blocker.h"
#include "shell/element_hiding.h"
#include "shell/shared_state.h"
#include "shell/shield.h"
#include "shell/user_event.h"

class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QWebEngineUrlRequestInterceptor;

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

struct ContentProfileConfig {
  std::filesystem::path storage;  // the web-view profile folder (cookies, site data)
  std::filesystem::path cache;
  std::filesystem::path default_downloads;  // where downloads go until the shell names a folder
  std::string user_agent;
  InternalRequestFn serve_internal;
  // The request decision's inputs (shell/content_request.h), read on the engine's IO thread:
  // both are safe to read from any thread.
  std::shared_ptr<const blocker::Blocker> blocker;
  std::shared_ptr<const CookieFlag> cookies;
  std::shared_ptr<const ShieldExemptions> exemptions;
  // Where download reports go, as event::Download, and the shield's counts.
  std::shared_ptr<EventProxy> proxy;
  // The lists' element hiding, as the profile's document scripts; null: none.
  std::shared_ptr<ElementHiding> hiding;
};

// The persistent profile every content view shares: its storage in the profile folder,
// the content user agent, request interception with the alias redirect, the `velko`
// scheme, downloads and the cookie filter. Lives for the whole process.
class ContentProfile final : public QObject {
  Q_OBJECT
 public:
  explicit ContentProfile(ContentProfileConfig config);
  QWebEngineProfile* profile() const { return profile_; }
  // The folder the next download goes to. The engine keeps one per profile, so a change
  // applies to every view at once.
  void set_downloads_directory(const std::filesystem::path& folder);
  // The request handling of one tab's view: the blocker's decision with the shield's
  // exemptions, and the tab's counts. The profile's own interceptor only routes internal
  // addresses; the engine asks the page's after it, for every request a page of the tab
  // makes, so each decision knows its tab.
  QWebEngineUrlRequestInterceptor* make_tab_interceptor(TabId tab, QObject* parent) const;
  // A content view let a navigation through: the element-hiding scripts follow it (GUI
  // thread, before the document exists).
  void navigation_accepted(const std::string& target, bool main_frame, const std::string& page);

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
