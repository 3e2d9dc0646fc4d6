/*
 * Lets the person pick files in a separate window and passes their contents to the page as script.
 * `open` has the injected script mark the asking input, then shows the dialog; an accepted choice
 * goes to `deliver`, which reads the files and calls the script's `give`. The target input is
 * remembered in the page's script world, not here, so `mark` must run before `give`. A cancelled
 * dialog sends the page nothing.
 */
#include "qt/file_chooser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cstdlib>

#include "base/log.h"

namespace velko::qt {
namespace {

constexpr log::Logger kLog("velko_qt");

// The dialog's name filter for the input's `accept` list: extensions and MIME types; an
// empty list or one the database does not know gives every file.
QStringList name_filters(const QStringList& accepted) {
  QStringList globs;
  QMimeDatabase db;
  for (const QString& a : accepted) {
    if (a.startsWith(QLatin1Char('.')) && a.size() > 1) {
      globs << QStringLiteral("*") + a;
    } else if (QMimeType t = db.mimeTypeForName(a); t.isValid()) {
      globs << t.globPatterns();
    } else {
      return {};
    }
  }
  if (globs.isEmpty()) return {};
  globs.removeDuplicates();
  return {QStringLiteral("Elfogadott fájlok (%1)").arg(globs.join(QLatin1Char(' '))),
          QStringLiteral("Minden fájl (*)")};
}

}  // namespace

FileChooser::FileChooser(QWebEnginePage* page, QWidget* parent_widget)
    : QObject(page), page_(page), parent_widget_(parent_widget) {}

// The dialog is a child of `parent_widget_`, not of this object, so it has to be deleted here. The
// guarded pointer is null once the dialog has gone, and deleting null does nothing.
FileChooser::~FileChooser() { delete dialog_; }

// `mark` stores the input and `give` clears it, so one mark serves one delivery. `give` returns
// false when the input was removed or disabled meanwhile, and passes just the first file to an
// input without `multiple`.
const std::string& FileChooser::own_script() {
  // The input that was clicked last (the page's own input.click() counts too), or the
  // focused one (a keyboard or showPicker() opening). Marked when the chooser opens, so a
  // later click elsewhere does not redirect the files.
  static const std::string script = R"JS((function () {
  if (window.velkoFileChooser) return;
  var clicked = null, target = null;
  function isFileInput(e) { return e instanceof HTMLInputElement && e.type === 'file'; }
  document.addEventListener('click', function (e) {
    var t = e.composedPath ? e.composedPath()[0] : e.target;
    if (isFileInput(t)) clicked = t;
  }, true);
  function bytes(b64) {
    var bin = atob(b64), out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  window.velkoFileChooser = Object.freeze({
    mark: function () {
      var a = document.activeElement;
      target = clicked && clicked.isConnected ? clicked : isFileInput(a) ? a : null;
      clicked = null;
    },
    give: function (files) {
      var input = target;
      target = null;
      if (!input || !input.isConnected || input.disabled) return false;
      var dt = new DataTransfer();
      var list = input.multiple ? files : files.slice(0, 1);
      for (var i = 0; i < list.length; i++) {
        var f = list[i];
        dt.items.add(new File([bytes(f.data)], f.name, { type: f.type, lastModified: f.modified }));
      }
      input.files = dt.files;
      input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
      return true;
    },
  });
})();
)JS";
  return script;
}

void FileChooser::open(bool multiple, const QStringList& accepted_types) {
  // Runs before the check for an open dialog, so a repeated request marks the target anew while
  // the dialog keeps the mode and filters it opened with.
  page_->runJavaScript(QStringLiteral("window.velkoFileChooser && velkoFileChooser.mark()"),
                       QWebEngineScript::ApplicationWorld);
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  // A window of its own, modal for nothing: the chrome and the other tabs stay usable.
  auto* d = new QFileDialog(parent_widget_, QStringLiteral("Fájl kiválasztása"));
  d->setWindowFlag(Qt::Window);
  d->setWindowModality(Qt::NonModal);
  // Deletion on close also clears `dialog_`, which lets the next `open` build a fresh dialog.
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  d->setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = name_filters(accepted_types);
  if (!filters.isEmpty()) d->setNameFilters(filters);
  // For the end-to-end tests only: the dialog, once shown, picks this file by itself.
  const char* preset = std::getenv("VELKO_TEST_FILE_CHOICE");
  // `selectFile` and `accept` below have to act on Qt's own widget, not on a platform dialog.
  if (preset && *preset) d->setOption(QFileDialog::DontUseNativeDialog);
  connect(d, &QFileDialog::filesSelected, this, [this](const QStringList& files) { deliver(files); });
  connect(d, &QFileDialog::finished, this, [] { kLog.debug("Fájlválasztó bezárva"); });
  dialog_ = d;
  d->show();
  kLog.debug("Fájlválasztó megnyitva", {{"multiple", multiple}});
  if (preset && *preset) {
    const QString path = QString::fromLocal8Bit(preset);
    // With `d` as the timer's context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, d, [d, path] {
      d->selectFile(path);
      static_cast<QDialog*>(d)->accept();  // the dialog's own OK, through its public slot
    });
  }
}

void FileChooser::dismiss() {
  if (dialog_) dialog_->close();
}

void FileChooser::deliver(const QStringList& files) {
  QJsonArray list;
  qint64 total = 0;
  for (const QString& path : files) {
    QFile f(path);
    const QFileInfo info(path);
    // The size is added before the file is read, so a choice over the limit is refused without
    // loading the file that crosses it. Delivery is all or nothing: with two files of 20 MiB the
    // second brings the total to 40 MiB, over the 32 MiB limit, and the first is not sent either.
    total += info.size();
    if (total > kMaxBytes) {
      kLog.warn("A kiválasztott fájlok túl nagyok, az oldal nem kapja meg őket",
                {{"bytes", total}, {"limit", kMaxBytes}});
      return;
    }
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
      kLog.warn("A kiválasztott fájl nem olvasható", {{"path", path.toStdString()}});
      return;
    }
    QJsonObject o;
    o[QStringLiteral("name")] = info.fileName();
    o[QStringLiteral("type")] = QMimeDatabase().mimeTypeForFile(info).name();
    o[QStringLiteral("modified")] = double(info.lastModified().toMSecsSinceEpoch());
    // JSON cannot hold raw bytes; Base64 makes them a third longer, so 32 MiB becomes about 43 MiB
    // of text.
    o[QStringLiteral("data")] = QString::fromLatin1(f.readAll().toBase64());
    list.append(o);
  }
  if (list.isEmpty()) return;
  const QString json = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
  // Must be the world `mark` ran in, since the target is kept there. The JSON goes in as an array
  // literal through a single `arg` call, so a "%1" in a file name is left alone.
  page_->runJavaScript(QStringLiteral("window.velkoFileChooser && velkoFileChooser.give(%1)").arg(json),
                       QWebEngineScript::ApplicationWorld);
}

}  // namespace velko::qt
