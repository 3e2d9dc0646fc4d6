#include "qt/profiles.h"

#include <QBuffer>
#include <QDir>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "qt/engine.h"
#include "qt/host_rules.h"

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

class Interceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit Interceptor(const ContentProfileConfig* config) : config_(config) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    const QString host = url.host();
    const bool internal = url.scheme() == QLatin1String(kInternalScheme.data());
    if (internal || is_alias_host(str(host))) {
      if (!internal_allowed_from(info.initiator())) {
        kLog.debug("Belső cím kérése weboldalról elutasítva",
                   {{"url", str(url.toString())}, {"initiator", str(info.initiator().toString())}});
        info.block(true);
        return;
      }
      if (!internal) {
        QByteArray pq = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (auto target = alias_target(str(host), std::string_view(pq.constData(), size_t(pq.size())))) {
          info.redirect(QUrl(qstr(*target)));
        }
      }
      return;
    }
    if (!config_->should_block) return;
    const std::string u = str(url.toString(QUrl::FullyEncoded));
    const std::string source = str(info.firstPartyUrl().toString(QUrl::FullyEncoded));
    const std::string_view type = request_type_name(int(info.resourceType()));
    if (config_->should_block(u, source, type)) {
      kLog.trace("Kérés blokkolva", {{"url", u}, {"type", type}});
      info.block(true);
    }
  }

 private:
  const ContentProfileConfig* config_;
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
  profile_->setUrlRequestInterceptor(new Interceptor(&config_));
  profile_->installUrlSchemeHandler(QByteArray(kInternalScheme.data(), qsizetype(kInternalScheme.size())),
                                    new SchemeHandler(config_.serve_internal, this));
  // The filter runs on the engine's IO thread as well: it reads only the shared flag.
  // Returning false keeps cookies out of both directions (sent and set, script access too).
  profile_->cookieStore()->setCookieFilter(
      [blocked = config_.cookies_blocked](const QWebEngineCookieStore::FilterRequest&) {
        return !(blocked && blocked());
      });
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &ContentProfile::on_download_requested);
}

void ContentProfile::on_download_requested(QWebEngineDownloadRequest* d) {
  // The setting applies to each new download; a folder that cannot be made leaves the
  // profile's default in place.
  std::string dir = config_.downloads_directory ? config_.downloads_directory() : std::string();
  std::string_view trimmed = trim_unicode(dir);
  if (!trimmed.empty()) {
    std::filesystem::path folder{std::string(trimmed)};
    if (auto st = fs::create_directories(folder); !st) {
      kLog.warn("Letöltési mappa — create_dir_all", {{"error", st.error()}, {"path", folder.string()}});
    } else {
      d->setDownloadDirectory(QString::fromStdString(folder.string()));
    }
  }
  // Accepting before returning is what keeps the engine from cancelling it.
  d->accept();

  auto base = std::make_shared<DownloadUpdate>();
  base->id = next_download_id_.fetch_add(1);
  base->total = d->totalBytes() > 0 ? d->totalBytes() : -1;
  base->filename = download_display_name(str(QDir(d->downloadDirectory()).filePath(d->downloadFileName())));
  base->state = "in_progress";
  auto report = [this](const DownloadUpdate& u) {
    if (config_.on_download) config_.on_download(u);
  };
  report(*base);
  connect(d, &QWebEngineDownloadRequest::receivedBytesChanged, this, [d, base, report] {
    if (d->state() != QWebEngineDownloadRequest::DownloadInProgress) return;
    DownloadUpdate u = *base;
    u.received = d->receivedBytes();
    report(u);
  });
  connect(d, &QWebEngineDownloadRequest::stateChanged, this,
          [d, base, report](QWebEngineDownloadRequest::DownloadState state) {
            if (state == QWebEngineDownloadRequest::DownloadRequested ||
                state == QWebEngineDownloadRequest::DownloadInProgress)
              return;
            DownloadUpdate u = *base;
            u.received = d->receivedBytes();
            u.state = state == QWebEngineDownloadRequest::DownloadCompleted ? "completed" : "interrupted";
            u.path = str(QDir(d->downloadDirectory()).filePath(d->downloadFileName()));
            u.filename = download_display_name(u.path);
            report(u);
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
