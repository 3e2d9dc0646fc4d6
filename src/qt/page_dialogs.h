#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;
class QWebEnginePage;

namespace velko::qt {

enum class PageDialogKind { Alert, Confirm, Prompt, Leave };

// What a page asked, as the engine's hook hands it over.
struct PageDialogAsk {
  uint64_t id = 0;
  PageDialogKind kind = PageDialogKind::Alert;
  std::string origin;
  std::string message;
  std::string value;   // a prompt's default text
  bool waits = false;  // the page's script is held until the answer (held_dialogs.h)
};

// The engine's dialog hooks are synchronous, and a hook that waits (in an event loop of
// its own) stops the engine's main thread: every view, the chrome's among them, stops
// answering until it returns. So a dialog that reaches a hook is answered at once, as a
// cancelled one (alert: nothing; confirm: false; prompt: null), and handed on to be shown
// as the tab's notice; the page's held dialogs (held_dialogs.h) come the same way, and
// wait. A page that asks faster than `limit` times per `window_ms` loses the rest: its
// script gets the cancelled answer, without flooding the event loop with dialogs nobody
// can read.
class DialogReporter {
 public:
  DialogReporter(std::function<void(const PageDialogAsk&)> report, int limit, int window_ms)
      : report_(std::move(report)), limit_(limit), window_ms_(window_ms) {}
  // The dialog's id, or 0 when it was over the rate and is not shown.
  uint64_t report(PageDialogKind kind, const QString& origin, const QString& message, const QString& value = {},
                  bool waits = false);

 private:
  std::function<void(const PageDialogAsk&)> report_;
  int limit_;
  int window_ms_;
  int64_t window_start_ = -1;
  int in_window_ = 0;
};

// The message the engine hands to the confirm hook for the leave-page question (its
// own, translated text): that is how the question is told apart from a page's confirm().
// It is answered "stay" at once and asked on our own dialog (leave_question.h).
QString leave_page_question_text();

// Tells when a page's script stops answering. The engine of this version reports no
// unresponsive renderer to the embedder, so the watch asks the page for a trivial
// result in a world of its own every `interval`; a page that has not answered for
// `limit` is reported unresponsive (again after every further `limit` it stays so), and
// reported responsive when it answers again.
class HangWatch final : public QObject {
 public:
  HangWatch(QWebEnginePage* page, std::function<void(bool unresponsive)> report, int interval_ms, int limit_ms);
  // Starts over: a new document. The watch asks nothing before the view's first page
  // has loaded: a renderer that is still starting is not a busy page.
  void reset();
  void arm();

 private:
  void tick();

  QWebEnginePage* page_;
  std::function<void(bool)> report_;
  QTimer* timer_;
  int limit_ms_;
  uint64_t generation_ = 0;
  int64_t asked_at_ = -1;  // ms on the monotonic clock of the probe waiting for its answer
  int64_t reported_at_ = -1;
  bool armed_ = false;
};

}  // namespace velko::qt
