#pragma once
// One top-level web window: a web view showing a page of the "ui" folder with the bridge exposed
// as `ryxBridge`, the background colour shown until the page paints, and a fallback text when the
// page cannot be loaded (so a broken install shows why instead of an empty window).
#include <QWebEngineView>
#include <filesystem>
#include <functional>

#include "host/web/bridge_object.h"
#include "shell/web_windows.h"

namespace ryx::host {

class WebView final : public QWebEngineView {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void()> about_to_close;  // the close was asked for; the window still exists
    std::function<void(QPoint)> moved;     // top-left corner on the screen
    std::function<void(const std::string& page)> load_failed;
    std::function<void()> first_load;  // the page loaded (or its failure text is up)
  };

  WebView(const shell::WebWindowOptions& options, const std::filesystem::path& ui_dir, BridgeObject* bridge,
          Hooks hooks);

  // The page's address: the file in the "ui" folder.
  static QUrl page_url(const std::filesystem::path& ui_dir, const std::string& page);
  // The text shown in place of a page that could not be loaded.
  static QString failure_html(const QString& page, const QString& background);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void _on_load_finished(bool ok);

  Hooks hooks_;
  QString page_;
  QString background_;
  bool settled_ = false;
};

}  // namespace ryx::host
