/*
 * Limits how fast a page's dialogs are passed on, and probes a page with a tiny script to learn
 * whether it still answers. Both measure time on one process-wide monotonic clock. Each probe
 * remembers the generation it was sent in, so an answer from before a reset() changes nothing.
 */
#include "qt/page_dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <atomic>

namespace velko::qt {
namespace {

std::atomic<uint64_t> g_next_dialog_id{1};

int64_t now_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

QString leave_page_question_text() {
  return QCoreApplication::translate(
      "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

uint64_t DialogReporter::report(PageDialogKind kind, const QString& origin, const QString& message,
                                const QString& value, bool waits) {
  const int64_t now = now_ms();
  // The window is fixed, not sliding: with a limit of 3 per 1000 ms, asks at 0, 100 and 200 pass,
  // one at 300 gets 0, and one at 1000 opens a new window.
  if (window_start_ < 0 || now - window_start_ >= window_ms_) {
    window_start_ = now;
    in_window_ = 0;
  }
  if (++in_window_ > limit_ || !report_) return 0;
  const uint64_t id = g_next_dialog_id.fetch_add(1);
  report_(PageDialogAsk{id, kind, origin.toStdString(), message.toStdString(), value.toStdString(), waits});
  return id;
}

HangWatch::HangWatch(QWebEnginePage* page, std::function<void(bool)> report, int interval_ms, int limit_ms)
    : QObject(page), page_(page), report_(std::move(report)), timer_(new QTimer(this)), limit_ms_(limit_ms) {
  timer_->setInterval(interval_ms);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_->start();
}

void HangWatch::reset() {
  ++generation_;
  asked_at_ = -1;
  // Takes back a reported hang here, since the old probe's answer no longer counts.
  if (reported_at_ >= 0) {
    reported_at_ = -1;
    if (report_) report_(false);
  }
}

void HangWatch::arm() {
  armed_ = true;
  reset();
}

void HangWatch::tick() {
  if (!armed_) return;
  const int64_t now = now_ms();
  if (asked_at_ >= 0) {
    // Still waiting for the last answer.
    const int64_t since = reported_at_ >= 0 ? reported_at_ : asked_at_;
    if (now - since >= limit_ms_) {
      // The next report counts from here: with a limit of 5000 and a probe at 0, reports come at
      // 5000 and 10000 at the earliest.
      reported_at_ = now;
      if (report_) report_(true);
    }
    return;
  }
  asked_at_ = now;
  const uint64_t generation = generation_;
  QPointer<HangWatch> self(this);
  page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self, generation](const QVariant&) {
    if (!self || self->generation_ != generation) return;
    self->asked_at_ = -1;
    if (self->reported_at_ >= 0) {
      self->reported_at_ = -1;
      if (self->report_) self->report_(false);
    }
  });
}

}  // namespace velko::qt
