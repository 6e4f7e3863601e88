/*
 * Sets up one web window, loads its page and reports the outcome through the hooks. The
 * constructor wires the bridge and the channel script first and loads last, so the page finds both
 * when it starts. A missing file is caught at once, a failed load in _on_load_finished; either way
 * the failure text is shown and first_load still follows. settled_ makes the outcome count once.
 */
#include "host/web/web_view.h"

#include <QCloseEvent>
#include <QFile>
#include <QMoveEvent>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace ryx::host {

namespace {

// The pages load qwebchannel.js from nowhere themselves: the host puts it into every page before
// the page's own scripts run, so bridge.js finds QWebChannel when it starts.
QWebEngineScript channel_script() {
  QWebEngineScript script;
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (file.open(QIODevice::ReadOnly)) script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setName(QStringLiteral("qwebchannel"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world is where the page's own scripts run; from an isolated world they would not see
  // QWebChannel.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace

QUrl WebView::page_url(const std::filesystem::path& ui_dir, const std::string& page) {
  return QUrl::fromLocalFile(QString::fromStdString((ui_dir / page).string()));
}

QString WebView::failure_html(const QString& page, const QString& background) {
  return QStringLiteral(
             "<!doctype html><html><body style=\"background:%1;color:#c8c8b4;font:14px sans-serif;"
             "margin:24px\"><p>The page %2 could not be loaded.</p><p>Its folder \"ui\" belongs beside "
             "the program; reinstalling restores it.</p></body></html>")
      .arg(background, page.toHtmlEscaped());
}

WebView::WebView(const shell::WebWindowOptions& options, const std::filesystem::path& ui_dir,
                 BridgeObject* bridge, Hooks hooks)
    : hooks_(std::move(hooks)),
      page_(QString::fromStdString(options.page)),
      background_(QString::fromStdString(options.background)) {
  Qt::WindowFlags flags = Qt::Window;
  if (options.frameless) flags |= Qt::FramelessWindowHint;
  // A tool window: no taskbar entry of its own, as befits a window summoned over the game.
  if (options.topmost) flags |= Qt::WindowStaysOnTopHint | Qt::Tool;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(options.title));
  if (options.min_width > 0 || options.min_height > 0) setMinimumSize(options.min_width, options.min_height);
  resize(options.width, options.height);
  if (options.position) move(options.position->x, options.position->y);

  // The same string feeds QColor here and the CSS in failure_html, so it must be in a form both
  // read, such as #15160f.
  const QColor background(background_);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::Base, background);
  setPalette(pal);
  setAutoFillBackground(true);
  page()->setBackgroundColor(background);

  if (bridge) {
    auto* channel = new QWebChannel(page());
    // With the bridge parented to the channel and the channel to the page, both are deleted along
    // with the page.
    bridge->setParent(channel);
    channel->registerObject(QStringLiteral("ryxBridge"), bridge);
    page()->setWebChannel(channel);
    page()->scripts().insert(channel_script());
  }
  // The pages are ES modules beside each other in the "ui" folder.
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  connect(this, &QWebEngineView::loadFinished, this, &WebView::_on_load_finished);

  const auto file = ui_dir / options.page;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    // Set before setHtml, whose own loadFinished would otherwise be taken for the page's.
    settled_ = true;
    setHtml(failure_html(page_, background_));
    // Queued because the creator has not stored the new view yet: a first_load callback that calls
    // show would find none. With this view as the context object, the call is dropped if the view
    // is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (hooks_.load_failed) hooks_.load_failed(page_.toStdString());
          if (hooks_.first_load) hooks_.first_load();
        },
        Qt::QueuedConnection);
    return;
  }
  load(page_url(ui_dir, options.page));
}

void WebView::_on_load_finished(bool ok) {
  if (settled_) return;
  settled_ = true;
  if (!ok) {
    setHtml(failure_html(page_, background_));
    if (hooks_.load_failed) hooks_.load_failed(page_.toStdString());
  }
  if (hooks_.first_load) hooks_.first_load();
}

void WebView::closeEvent(QCloseEvent* event) {
  // The hook must leave this view alive, as the base handler still runs on it afterwards.
  if (hooks_.about_to_close) hooks_.about_to_close();
  QWebEngineView::closeEvent(event);
}

void WebView::moveEvent(QMoveEvent* event) {
  // pos() is the corner of the window's frame, as in move(), so a reported position can be passed
  // back to move unchanged.
  if (hooks_.moved) hooks_.moved(pos());
  QWebEngineView::moveEvent(event);
}

}  // namespace ryx::host
