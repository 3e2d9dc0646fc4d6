// A bare Qt WebEngine window shaped like the browser: frameless, 1200 × 800, a 112-pixel
// page across the top (the HTML file given in VELKO_FLOOR_CHROME_HTML, else a blank page)
// and content views below, one per tab, all but the first hidden. No interception, no
// scheme, no bridge: what any browser on this engine costs at least.
//   velko-floor URL [TABS]
#include <QApplication>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QUrl url(QString::fromLocal8Bit(argv[1]));
  const int tabs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

  QWidget window;
  window.setWindowTitle("floor");
  window.setWindowFlag(Qt::FramelessWindowHint, true);
  window.resize(1200, 800);

  auto* content_profile = new QWebEngineProfile(QStringLiteral("floor"), &window);
  auto* chrome_profile = new QWebEngineProfile(&window);

  for (int i = 0; i < tabs; ++i) {
    auto* view = new QWebEngineView(&window);
    view->setPage(new QWebEnginePage(content_profile, view));
    view->setGeometry(0, 112, 1200, 800 - 112);
    view->setVisible(i == 0);
    view->load(url);
  }
  auto* chrome = new QWebEngineView(&window);
  chrome->setPage(new QWebEnginePage(chrome_profile, chrome));
  chrome->setGeometry(0, 0, 1200, 112);
  QString html = QStringLiteral("<!doctype html><title>chrome</title>");
  if (const char* path = std::getenv("VELKO_FLOOR_CHROME_HTML")) {
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::ReadOnly)) html = QString::fromUtf8(f.readAll());
  }
  chrome->setHtml(html, QUrl(QStringLiteral("https://chrome.invalid/")));
  window.show();
  return app.exec();
}
