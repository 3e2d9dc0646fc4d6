// A bare Qt WebEngine window shaped like the browser: frameless, 1200 × 800, a 112-pixel
// page across the top (the HTML file given in VELKO_FLOOR_CHROME_HTML, else a blank page),
// a small transparent view in the bottom-right corner, and content views below, one per
// tab. Tabs after the first open every 700 ms, each shown while the one before is hidden,
// as a person opening tabs would see them. No interception, no scheme, no bridge: what
// any browser of this shape on this engine costs at least.
//   velko-floor URL [TABS]
#include <QApplication>
#include <QFile>
#include <QTimer>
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

  auto open_tab = [&window, content_profile, url](QWebEngineView* previous) {
    auto* view = new QWebEngineView(&window);
    view->setPage(new QWebEnginePage(content_profile, view));
    view->setGeometry(0, 112, 1200, 800 - 112);
    view->load(url);
    view->show();
    view->lower();
    if (previous) previous->hide();
    return view;
  };
  QWebEngineView* last = open_tab(nullptr);
  for (int i = 1; i < tabs; ++i) {
    QTimer::singleShot(700 * i, &window, [&last, open_tab] { last = open_tab(last); });
  }
  auto* hud = new QWebEngineView(&window);
  hud->setPage(new QWebEnginePage(chrome_profile, hud));
  hud->page()->setBackgroundColor(Qt::transparent);
  hud->setGeometry(1200 - 12 - 360, 800 - 12 - 220, 360, 220);
  hud->setHtml(QStringLiteral("<!doctype html><body style='background:transparent'><b>v0</b></body>"),
               QUrl(QStringLiteral("https://hud.invalid/")));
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
