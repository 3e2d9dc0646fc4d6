#include "qt/profiles.h"

#include <QBuffer>
#include <QDir>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "qt/engine.h"
#include "qt/held_dialogs.h"
#include "qt/host_rules.h"
#include "qt/notifications.h"
#include "shell/content_request.h"
#include "shell/internal_pages.h"
#include "shell/shield.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

std::string str(const QString& s) { return s.toStdString(); }
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Internal pages are reached only by the browser itself (typed, loaded by the shell) and
// by internal pages; a navigation or request that an ordinary document started is refused.
bool internal_allowed_from(const QUrl& initiator) {
  return initiator.isEmpty() || initiator.scheme() == QLatin1String(kInternalScheme.data());
}

ContentRequest read_request(const QWebEngineUrlRequestInfo& info) {
  ContentRequest request;
  request.url = str(info.requestUrl().toString(QUrl::FullyEncoded));
  request.source_url = str(info.firstPartyUrl().toString(QUrl::FullyEncoded));
  request.context = resource_context(int(info.resourceType()));
  return request;
}

// An internal address: only the browser and internal pages may ask; the alias form is
// redirected to the internal scheme, whose handler answers.
void serve_internal(QWebEngineUrlRequestInfo& info, const QUrl& url) {
  if (!internal_allowed_from(info.initiator())) {
    kLog.debug("Belső cím kérése weboldalról elutasítva",
               {{"url", str(url.toString())}, {"initiator", str(info.initiator().toString())}});
    info.block(true);
    return;
  }
  if (url.scheme() == QLatin1String(kInternalScheme.data())) return;
  const QString host = url.host();
  QByteArray pq = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (auto target = alias_target(str(host), std::string_view(pq.constData(), size_t(pq.size())))) {
    info.redirect(QUrl(qstr(*target)));
  }
}

// The profile's interceptor runs first for every request: it routes internal addresses
// and leaves the rest to the interceptor of the tab the request belongs to.
class Interceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (is_internal_url(str(url.toString(QUrl::FullyEncoded)))) serve_internal(info, url);
  }
};

class TabInterceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  TabInterceptor(const ContentProfileConfig* config, TabId tab, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), config_(config), tab_(tab) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    // A page dialog goes to the browser only from the tab whose secret it carries.
    if (info.requestUrl().scheme() == QLatin1String(kDialogScheme.data(), qsizetype(kDialogScheme.size()))) {
      if (!dialog_request_allowed(info.requestUrl(), tab_)) info.block(true);
      return;
    }
    const ContentRequest request = read_request(info);
    const ContentRequestOutcome outcome =
        decide_shielded_request(request, *config_->cookies, *config_->blocker, *config_->exemptions);
    if (auto report = shield_count_for(tab_, request, outcome); report && config_->proxy) {
      (void)config_->proxy->post(std::move(*report));
    }
    switch (outcome.action) {
      case ContentRequestOutcome::Action::ServeInternal: serve_internal(info, info.requestUrl()); return;
      case ContentRequestOutcome::Action::Block:
        kLog.trace("Kérés blokkolva", {{"url", *request.url}});
        info.block(true);
        return;
      case ContentRequestOutcome::Action::Proceed:
        // Cookies of a request that must go without them are kept out by the profile's
        // cookie filter, which reads the same flag.
        return;
    }
  }

 private:
  const ContentProfileConfig* config_;
  TabId tab_;
};

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  SchemeHandler(InternalRequestFn serve, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), serve_(std::move(serve)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (!internal_allowed_from(job->initiator())) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    if (!serve_) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    std::optional<std::string> initiator;
    if (!job->initiator().isEmpty()) initiator = str(job->initiator().toString(QUrl::FullyEncoded));
    InternalResponse r = serve_(str(job->requestUrl().toString(QUrl::FullyEncoded)), initiator);
    if (r.status != 200) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(r.body.data(), qsizetype(r.body.size())));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray(r.content_type.data(), qsizetype(r.content_type.size())), buffer);
  }

 private:
  InternalRequestFn serve_;
};

}  // namespace

ContentProfile::ContentProfile(ContentProfileConfig config) : config_(std::move(config)) {
  profile_ = new QWebEngineProfile(QStringLiteral("velko"), this);
  profile_->setPersistentStoragePath(QString::fromStdString(config_.storage.string()));
  profile_->setCachePath(QString::fromStdString(config_.cache.string()));
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile_->setHttpUserAgent(qstr(config_.user_agent));
  if (!config_.default_downloads.empty())
    profile_->setDownloadPath(QString::fromStdString(config_.default_downloads.string()));
  profile_->setUrlRequestInterceptor(new Interceptor());
  profile_->installUrlSchemeHandler(QByteArray(kInternalScheme.data(), qsizetype(kInternalScheme.size())),
                                    new SchemeHandler(config_.serve_internal, this));
  profile_->installUrlSchemeHandler(QByteArray(kDialogScheme.data(), qsizetype(kDialogScheme.size())),
                                    new DialogSchemeHandler(this));
  // The filter runs on the engine's IO thread as well: it reads only the shared flag.
  // Returning false keeps cookies out of both directions (sent and set, script access too).
  profile_->cookieStore()->setCookieFilter(
      [cookies = config_.cookies](const QWebEngineCookieStore::FilterRequest&) { return !cookies->get(); });
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &ContentProfile::on_download_requested);
  // The engine asks only for sites the person allowed to notify.
  auto* notifications = new DesktopNotifications(
      [proxy = config_.proxy](const std::string& origin) {
        if (proxy) (void)proxy->post(event::NotificationClicked{origin});
      },
      this);
  profile_->setNotificationPresenter(
      [notifications](std::unique_ptr<QWebEngineNotification> n) { notifications->present(std::move(n)); });
}

void ContentProfile::set_downloads_directory(const std::filesystem::path& folder) {
  const std::filesystem::path& path = folder.empty() ? config_.default_downloads : folder;
  if (!path.empty()) profile_->setDownloadPath(QString::fromStdString(path.string()));
}

QWebEngineUrlRequestInterceptor* ContentProfile::make_tab_interceptor(TabId tab, QObject* parent) const {
  return new TabInterceptor(&config_, tab, parent);
}

void ContentProfile::navigation_accepted(const std::string& target, bool main_frame, const std::string& page) {
  if (!config_.hiding) return;
  QWebEngineScriptCollection* scripts = profile_->scripts();
  for (DocumentScript& change : config_.hiding->on_navigation(target, main_frame, page)) {
    const QString name = QString::fromStdString(change.name);
    for (const QWebEngineScript& old : scripts->find(name)) scripts->remove(old);
    if (change.source.empty()) continue;
    // Our own world, out of the page's reach; the header of the source names the
    // addresses it runs in.
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(QString::fromStdString(change.source));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::ApplicationWorld);
    s.setRunsOnSubFrames(change.subframes);
    scripts->insert(s);
  }
}

void ContentProfile::on_download_requested(QWebEngineDownloadRequest* d) {
  // The folder may have gone since it was set; one that cannot be made gives way to the
  // system's downloads folder.
  const std::filesystem::path folder = profile_->downloadPath().toStdString();
  if (auto st = fs::create_directories(folder); !st) {
    kLog.warn("Letöltési mappa — create_dir_all", {{"error", st.error()}, {"path", folder.string()}});
    if (!config_.default_downloads.empty())
      d->setDownloadDirectory(QString::fromStdString(config_.default_downloads.string()));
  }
  // Accepting before returning is what keeps the engine from cancelling it.
  d->accept();

  auto base = std::make_shared<event::Download>();
  base->id = next_download_id_.fetch_add(1);
  base->total = d->totalBytes() > 0 ? d->totalBytes() : -1;
  base->filename = download_display_name(str(QDir(d->downloadDirectory()).filePath(d->downloadFileName())));
  base->state = "in_progress";
  auto report = [proxy = config_.proxy](event::Download u) {
    if (proxy) (void)proxy->post(std::move(u));
  };
  report(*base);
  connect(d, &QWebEngineDownloadRequest::receivedBytesChanged, this, [d, base, report] {
    if (d->state() != QWebEngineDownloadRequest::DownloadInProgress) return;
    event::Download u = *base;
    u.received = d->receivedBytes();
    report(std::move(u));
  });
  connect(d, &QWebEngineDownloadRequest::stateChanged, this,
          [d, base, report](QWebEngineDownloadRequest::DownloadState state) {
            if (state == QWebEngineDownloadRequest::DownloadRequested ||
                state == QWebEngineDownloadRequest::DownloadInProgress)
              return;
            event::Download u = *base;
            u.received = d->receivedBytes();
            u.state = state == QWebEngineDownloadRequest::DownloadCompleted ? "completed" : "interrupted";
            u.path = str(QDir(d->downloadDirectory()).filePath(d->downloadFileName()));
            u.filename = download_display_name(u.path);
            report(std::move(u));
          });
}

QWebEngineProfile* ui_profile() {
  static QWebEngineProfile* p = [] {
    auto* prof = new QWebEngineProfile();  // no name: off the record
    return prof;
  }();
  return p;
}

void serve_internal_in_ui_profile(InternalRequestFn serve) {
  QWebEngineProfile* prof = ui_profile();
  const QByteArray scheme(kInternalScheme.data(), qsizetype(kInternalScheme.size()));
  prof->removeUrlScheme(scheme);
  prof->installUrlSchemeHandler(scheme, new SchemeHandler(std::move(serve), prof));
}

}  // namespace velko::qt
