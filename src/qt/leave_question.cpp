#include "qt/leave_question.h"

#include <QVariant>
#include <QWebEnginePage>

#include "base/log.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

}  // namespace

LeaveQuestion::LeaveQuestion(QWebEnginePage* page, DialogReporter* reporter, quint32 world)
    : QObject(page), page_(page), reporter_(reporter), world_(world) {}

const std::string& LeaveQuestion::own_script() {
  // Everything it calls is taken before the page's scripts run. The navigation listener
  // sees a page's own navigation just before its `beforeunload`. Our `beforeunload`
  // listener is added only once the person chose to leave: a document with a listener
  // makes every navigation away wait for its renderer, which a page held at its alert
  // would stop. It listens in the capture phase, so it runs before the page's own.
  static const std::string script = R"JS((function () {
  var W = window;
  if (W.velkoLeave) return;
  var apply, assign, go, requestSubmit, submit, isConnected, L, H;
  try {
    apply = Reflect.apply;
    L = W.location; H = W.history;
    assign = Location.prototype.assign || L.assign;
    go = History.prototype.go;
    requestSubmit = HTMLFormElement.prototype.requestSubmit;
    submit = HTMLFormElement.prototype.submit;
    isConnected = Object.getOwnPropertyDescriptor(Node.prototype, 'isConnected').get;
  } catch (e) { return; }
  var seen = null, pending = null, form = null, submitter = null;
  W.addEventListener('submit', function (e) {
    form = e.target;
    submitter = e.submitter || null;
  }, true);
  function stop(e) { e.stopImmediatePropagation(); }
  var nav = W.navigation;
  if (nav && typeof nav.addEventListener === 'function') {
    nav.addEventListener('navigate', function (e) {
      var d = e.destination;
      if (d.sameDocument) return;
      if (e.navigationType === 'traverse') {
        var now = nav.currentEntry;
        seen = now && d.index >= 0 ? { delta: d.index - now.index } : null;
        return;
      }
      seen = e.formData ? { form: form, submitter: submitter } : { url: String(d.url) };
      form = null;
      submitter = null;
    });
  }
  function repeat(p) {
    if (p.url !== undefined) {
      apply(assign, L, [p.url]);
    } else if (p.delta !== undefined) {
      apply(go, H, [p.delta]);
    } else if (p.form && apply(isConnected, p.form, [])) {
      try {
        apply(requestSubmit, p.form, p.submitter && p.submitter.form === p.form ? [p.submitter] : []);
      } catch (e) {
        apply(submit, p.form, []);
      }
    }
  }
  Object.defineProperty(W, 'velkoLeave', { value: Object.freeze({
    // What the last question was about: 'page' (a navigation of the page's) or 'none'.
    asked: function () {
      pending = seen;
      seen = null;
      return pending ? 'page' : 'none';
    },
    // The person chose to leave: the page asks no more, and its navigation is repeated.
    leave: function () {
      W.addEventListener('beforeunload', stop, true);
      var p = pending;
      pending = null;
      if (p) repeat(p);
    },
  }) });
})();
)JS";
  return script;
}

bool LeaveQuestion::ask() {
  if (let_next_) {
    let_next_ = false;
    return true;
  }
  if (id_ != 0 || asking_) return false;
  asking_ = true;
  const uint64_t generation = generation_;
  std::function<void()> own = std::move(command_);
  command_ = nullptr;
  QPointer<LeaveQuestion> self(this);
  page_->runJavaScript(QStringLiteral("window.velkoLeave ? velkoLeave.asked() : 'none'"), world_,
                       [self, own = std::move(own), generation](const QVariant& what) mutable {
                         if (!self || self->generation_ != generation) return;
                         self->asking_ = false;
                         // A command of the view's own that has not started is what asked;
                         // otherwise the page's navigation seen just before.
                         const bool by_page = !own && what.toString() == QLatin1String("page");
                         QPointer<QWebEnginePage> page(self->page_);
                         const quint32 world = self->world_;
                         if (by_page) {
                           self->repeat_ = [page, world] {
                             if (page) page->runJavaScript(QStringLiteral("velkoLeave.leave()"), world);
                           };
                         } else {
                           // Our listener first, then the view's own command again.
                           self->repeat_ = [page, world, own = std::move(own)] {
                             if (!page) return;
                             page->runJavaScript(QStringLiteral("window.velkoLeave && velkoLeave.leave()"), world,
                                                 [page, own](const QVariant&) {
                                                   if (page && own) own();
                                                 });
                           };
                         }
                         if (!self->reporter_) return;
                         // The whole address: the tab shows the page it stays on.
                         self->id_ = self->reporter_->report(PageDialogKind::Leave,
                                                             self->page_->url().toString(QUrl::FullyEncoded), QString(),
                                                             QString(), true);
                         kLog.debug("Elhagyja az oldalt? kérdés", {{"by_page", by_page}, {"id", self->id_}});
                       });
  return false;
}

bool LeaveQuestion::answer(uint64_t id, bool leave) {
  if (id == 0 || id != id_) return false;
  id_ = 0;
  std::function<void()> repeat = std::move(repeat_);
  repeat_ = nullptr;
  if (!leave) return true;
  let_next_ = true;
  if (repeat) repeat();
  return true;
}

void LeaveQuestion::started() {
  ++generation_;
  asking_ = false;
  let_next_ = false;
  command_ = nullptr;
}

void LeaveQuestion::command(std::function<void()> navigate) { command_ = std::move(navigate); }

}  // namespace velko::qt
