#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <string>

class QFileDialog;
class QWebEnginePage;
class QWidget;

namespace velko::qt {

// The file chooser of a page's <input type=file>. The engine's hook is synchronous; a
// dialog that waits inside it would leave the view's page in the hook (and the window
// behind a modal dialog), and a tab closed meanwhile would take the page away from under
// it. So the hook is answered at once with nothing, and a dialog of our own opens without
// blocking anything: the chrome, other tabs and this tab's page go on. The files the
// person picks are read (at most kMaxBytes in all) and handed to the input that asked,
// from our own world, as the page's own input would have them: its `files` change and it
// gets `input` and `change` events. One chooser per view at a time; a new document closes
// it.
class FileChooser final : public QObject {
 public:
  // Together, the chosen files' bytes; a larger choice gives the page nothing.
  static constexpr qint64 kMaxBytes = 32ll * 1024 * 1024;

  FileChooser(QWebEnginePage* page, QWidget* parent_widget);
  ~FileChooser() override;

  // The world-of-our-own script that remembers which file input asked.
  static const std::string& own_script();
  // The engine's hook asked: opens the dialog unless one is open already.
  void open(bool multiple, const QStringList& accepted_types);
  // The page is left: the dialog goes.
  void dismiss();

 private:
  void deliver(const QStringList& files);

  QWebEnginePage* page_;
  QWidget* parent_widget_;
  QPointer<QFileDialog> dialog_;
};

}  // namespace velko::qt
