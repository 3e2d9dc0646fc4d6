#pragma once

#include <QPointer>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "qt/page_dialogs.h"

class QUrl;
class QWebEnginePage;
class QWebEngineUrlRequestJob;

namespace velko::qt {

// A page's alert, confirm and prompt that wait for the person's answer without holding
// the engine. The engine's dialog hooks are synchronous, and waiting in them stops every
// view; so the page's own functions are replaced, at document creation, by ones that
// hold the page's script with a synchronous request to this scheme. Only that page's
// renderer waits: the browser answers the request when the person has answered, and
// serves every other view and the chrome meanwhile. Where the request cannot be made
// (no script of ours in the frame, a document with an opaque origin, a refused request),
// the page's original function runs and the engine's hook answers at once.
inline constexpr std::string_view kDialogScheme = "velko-dialog";

// Registers the scheme with the engine; once, before the application object exists.
void register_dialog_scheme();

// The dialogs one content view holds. Its secret travels only in the script it gives
// its pages' main world, inside a closure the page's scripts cannot read; a request is
// taken only when it carries that secret, passed through the tab's own request
// interceptor (dialog_request_allowed) and comes from the document the view shows.
class DialogHold final {
 public:
  DialogHold(uint64_t tab, QWebEnginePage* page, DialogReporter* reporter);
  ~DialogHold();  // what is still held gets the cancelled answer
  DialogHold(const DialogHold&) = delete;
  DialogHold& operator=(const DialogHold&) = delete;

  // The main-world script that replaces the page's dialog functions.
  std::string page_script() const;
  // A request of the view's page: held until answer(), or answered at once.
  void take(QWebEngineUrlRequestJob* job);
  // The person's answer to dialog `id`: OK (with a prompt's text) or cancel.
  void answer(uint64_t id, bool accepted, const QString& text);

 private:
  uint64_t tab_;
  QWebEnginePage* page_;
  DialogReporter* reporter_;
  QString token_;
  std::map<uint64_t, QPointer<QWebEngineUrlRequestJob>> held_;
};

// Whether a request to the dialog scheme may go on from the tab's page: only with the
// secret of that tab's own view. Used by the tab's request interceptor.
bool dialog_request_allowed(const QUrl& url, uint64_t tab);

// Serves the dialog scheme in the content profile: hands each request to the view whose
// secret it carries, and refuses the rest.
class DialogSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace velko::qt
