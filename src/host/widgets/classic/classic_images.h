#pragma once
// The classic windows' images (item icons, trader and boss portraits): downloaded once per
// (address, size) at a time on a worker, decoded and shrunk there, kept for the whole run. Every
// label waiting for a key gets the image when it arrives; a failed download leaves them empty and
// caches nothing, so the next request tries again. GUI thread.
#include <QHash>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace ryx::host {

class ClassicImages : public QObject {
  Q_OBJECT
 public:
  // The user agent the classic views send for their images.
  static constexpr const char* USER_AGENT = "ShadeFlip";
  // ...and for the quest tree's trader portraits.
  static constexpr const char* TREE_USER_AGENT = "RyxHelper";
  static constexpr int TIMEOUT_MS = 8000;

  // http: the engine's client (none: no image is ever shown).
  explicit ClassicImages(net::HttpClient* http = nullptr) : http_(http) {}
  void set_http(net::HttpClient* http) { http_ = http; }

  // Shows the image on the label now when it is cached, else once its download has finished.
  void load(const std::string& url, QSize size, QLabel* label);
  // The same for what is not a label: apply runs with the image while owner lives.
  void load(const std::string& url, QSize size, QObject* owner, std::function<void(const QPixmap&)> apply);
  // A tree node's image: the same cache, but every miss downloads on its own (with the tree's
  // user agent). apply runs while owner lives and must check that its node is still there.
  void load_tree_image(const std::string& url, QSize size, QObject* owner,
                       std::function<void(const QPixmap&)> apply);

  // Tests: how many downloads were started.
  int downloads_started() const { return started_; }

 signals:
  void arrived(QString key);

 private:
  // Shows a cached image; false when the key is not cached.
  bool _from_cache(const QString& key, const std::function<void(const QPixmap&)>& apply) const;
  // Caches a downloaded image as displayable and returns it.
  QPixmap _keep(const QString& key, const QImage& image);
  void _done(const QString& key, const QImage& image);
  // Downloads and decodes on a worker; done(image, null on failure) runs on this thread.
  void _fetch(const std::string& url, QSize size, const char* user_agent,
              std::function<void(const QImage&)> done);

  net::HttpClient* http_;
  QHash<QString, QPixmap> cache_;
  struct Waiter {
    QPointer<QObject> owner;
    std::function<void(const QPixmap&)> apply;
  };
  QHash<QString, std::vector<Waiter>> waiting_;
  int started_ = 0;
};

}  // namespace ryx::host
