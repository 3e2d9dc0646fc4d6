#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "qt/page_dialogs.h"

class QWebEnginePage;

namespace velko::qt {

// The leave-page question (the page's `beforeunload`), asked on our own dialog without
// ever holding the engine. The engine's hook is synchronous and a hook that waits stops
// every view, so the hook answers "stay" at once and the person is asked afterwards. On
// "leave" the view repeats what was asked, while a listener of our own world, added then
// in the capture phase, stops the page's `beforeunload` listeners (all worlds share one
// list, and a capture listener runs before the others), so the page cannot ask again.
//
// What was asked: a navigation the page started (a link, a location change, a form) is
// seen by our world's navigation listener just before the question, and repeated from
// the page's own document, so the same navigation rules apply; a GET goes to its address,
// a POST form is submitted again through the same button. A navigation of the view's own
// (the address box, reload, back and forward through the engine) is the command the view
// was last given; a question with neither behind it only stops asking, and the next try
// goes through.
class LeaveQuestion final : public QObject {
 public:
  LeaveQuestion(QWebEnginePage* page, DialogReporter* reporter, quint32 world);

  // Our world's script, run at document creation before any of the page's.
  static const std::string& own_script();

  // The engine's hook asks: always "stay" (false). The person is asked once the
  // navigation behind it is known; a question asked while one waits is dropped.
  bool ask();
  // The person's answer to question `id`; false when it is not this view's question.
  bool answer(uint64_t id, bool leave);
  // A navigation command of the view's own, repeated if it turns into the question.
  void command(std::function<void()> navigate);
  // The view started loading (the last command is under way), or its renderer ended: a
  // question still being prepared is dropped.
  void started();

 private:
  QWebEnginePage* page_;
  DialogReporter* reporter_;
  quint32 world_;
  std::function<void()> command_;
  std::function<void()> repeat_;  // what "leave" does
  uint64_t id_ = 0;               // the question on screen
  bool asking_ = false;           // between the hook and the report
  uint64_t generation_ = 0;       // counts started()
  // The person chose to leave: the next question of the same document is answered
  // "leave" at once, should our world's listener not have stopped it.
  bool let_next_ = false;
};

}  // namespace velko::qt
