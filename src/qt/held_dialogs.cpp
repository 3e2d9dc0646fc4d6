#include "qt/held_dialogs.h"

#include <QBuffer>
#include <QByteArray>
#include <QMutex>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <unordered_map>

#include "base/log.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

// Text past this many characters is cut, by the page's script and again here.
constexpr int kMaxText = 10000;

struct Enrolled {
  uint64_t tab = 0;
  DialogHold* hold = nullptr;
};

// Secret -> the view holding it. The handler and the interceptors run on the UI thread;
// the lock keeps that an assumption that cannot go wrong.
QMutex g_lock;
std::unordered_map<std::string, Enrolled>& enrolled() {
  static std::unordered_map<std::string, Enrolled> map;
  return map;
}

QString new_token() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// The secret a dialog request carries: its path, "/<secret>".
std::string token_of(const QUrl& url) {
  const QString path = url.path();
  return path.size() > 1 ? path.mid(1).toStdString() : std::string();
}

bool same_origin(const QUrl& a, const QUrl& b) {
  if (a.isEmpty() || b.isEmpty() || a.host().isEmpty()) return false;
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

// The body the page's script reads: "1\n<text>" for OK, "0\n" for cancel.
void reply(QWebEngineUrlRequestJob* job, bool accepted, const QString& text) {
  if (!job) return;
  auto* body = new QBuffer(job);
  body->setData(QByteArray(accepted ? "1\n" : "0\n") + text.toUtf8());
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArrayLiteral("text/plain;charset=utf-8"), body);
}

std::optional<PageDialogKind> kind_named(const QString& name) {
  if (name == QLatin1String("alert")) return PageDialogKind::Alert;
  if (name == QLatin1String("confirm")) return PageDialogKind::Confirm;
  if (name == QLatin1String("prompt")) return PageDialogKind::Prompt;
  return std::nullopt;
}

}  // namespace

void register_dialog_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kDialogScheme.data(), qsizetype(kDialogScheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: reachable from https pages; CORS: the pages of any site may read the answer;
  // a page's content security policy does not apply to the browser's own dialogs.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}

DialogHold::DialogHold(uint64_t tab, QWebEnginePage* page, DialogReporter* reporter)
    : tab_(tab), page_(page), reporter_(reporter), token_(new_token()) {
  QMutexLocker lock(&g_lock);
  enrolled()[token_.toStdString()] = Enrolled{tab_, this};
}

DialogHold::~DialogHold() {
  {
    QMutexLocker lock(&g_lock);
    enrolled().erase(token_.toStdString());
  }
  for (auto& [id, job] : held_) reply(job, false, {});
}

std::string DialogHold::page_script() const {
  // Everything the functions use is taken before the page's scripts run, and called
  // through the captured Reflect.apply: a page that replaces XMLHttpRequest, its
  // prototype's members or Function.prototype.call later sees neither the secret nor the
  // answer. The secret lives only in this closure; the functions' own source names it
  // without its value.
  static const std::string head = R"JS((function () {
  var secret = ')JS";
  static const std::string tail = R"JS(';
  var W = window, apply, XHR, send, open, status, body, enc, Str, slice, charAt, native;
  try {
    apply = Reflect.apply;
    XHR = W.XMLHttpRequest;
    var P = XHR.prototype, own = Object.getOwnPropertyDescriptor;
    open = P.open; send = P.send;
    status = own(P, 'status').get; body = own(P, 'responseText').get;
    enc = W.encodeURIComponent; Str = W.String;
    slice = Str.prototype.slice; charAt = Str.prototype.charAt;
    native = { alert: W.alert, confirm: W.confirm, prompt: W.prompt };
  } catch (e) { return; }
  var MAX = 10000;
  function text(v) { return v === undefined ? '' : apply(slice, Str(v), [0, MAX]); }
  // The answer's body, or null when the request could not be made.
  function ask(kind, message, value) {
    try {
      var x = new XHR();
      apply(open, x, ['GET', 'velko-dialog://ask/' + secret + '?k=' + kind + '&m=' + enc(message) +
        '&v=' + enc(value), false]);
      apply(send, x, []);
      return apply(status, x, []) === 200 ? apply(body, x, []) : null;
    } catch (e) { return null; }
  }
  function ok(r) { return apply(charAt, r, [0]) === '1'; }
  function put(name, fn) {
    Object.defineProperty(W, name, { value: fn, writable: true, enumerable: true, configurable: true });
  }
  put('alert', function alert(message) {
    var m = text(message);
    if (ask('alert', m, '') === null) apply(native.alert, W, [m]);
  });
  put('confirm', function confirm(message) {
    var m = text(message), r = ask('confirm', m, '');
    return r === null ? apply(native.confirm, W, [m]) : ok(r);
  });
  put('prompt', function prompt(message, value) {
    var m = text(message), v = text(value), r = ask('prompt', m, v);
    if (r === null) return apply(native.prompt, W, [m, v]);
    return ok(r) ? apply(slice, r, [2]) : null;
  });
})();
)JS";
  return head + token_.toStdString() + tail;
}

void DialogHold::take(QWebEngineUrlRequestJob* job) {
  const QUrl origin = job->initiator();
  if (job->requestMethod() != "GET" || !same_origin(origin, page_->url())) {
    kLog.debug("Párbeszédablak-kérés elutasítva: nem a lap dokumentumától",
               {{"initiator", origin.toString().toStdString()}});
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QUrlQuery query(job->requestUrl());
  const auto kind = kind_named(query.queryItemValue(QStringLiteral("k")));
  if (!kind) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString message = query.queryItemValue(QStringLiteral("m"), QUrl::FullyDecoded).left(kMaxText);
  const QString value = query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded).left(kMaxText);
  const uint64_t id = reporter_ ? reporter_->report(*kind, origin.toString(), message, value, true) : 0;
  // A page over the rate gets the cancelled answer at once, and no notice.
  if (id == 0) {
    reply(job, false, {});
    return;
  }
  held_[id] = job;
}

void DialogHold::answer(uint64_t id, bool accepted, const QString& text) {
  auto it = held_.find(id);
  if (it == held_.end()) return;
  QPointer<QWebEngineUrlRequestJob> job = it->second;
  held_.erase(it);
  reply(job, accepted, text);
}

bool dialog_request_allowed(const QUrl& url, uint64_t tab) {
  QMutexLocker lock(&g_lock);
  auto it = enrolled().find(token_of(url));
  return it != enrolled().end() && it->second.tab == tab;
}

void DialogSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  DialogHold* hold = nullptr;
  {
    QMutexLocker lock(&g_lock);
    auto it = enrolled().find(token_of(job->requestUrl()));
    if (it != enrolled().end()) hold = it->second.hold;
  }
  if (!hold) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  hold->take(job);
}

}  // namespace velko::qt
