/*
 * Loads images for the classic views through a cache keyed by address and size. A miss in load
 * joins the waiting list of its key, and _fetch downloads and decodes on a detached thread, then
 * queues the result back to the application's thread, where _done caches it and serves the
 * waiters. The cache and waiting lists are touched on that thread alone, so they need no lock.
 */
#include "host/widgets/classic/classic_images.h"

#include <QCoreApplication>

#include "host/widgets/images.h"
#include "platform/os.h"

namespace ryx::host {

namespace {
// The size is part of the key because images are decoded for it: address "a" at 64 x 48 gives
// "a|64x48".
QString key_of(const std::string& url, QSize size) {
  return QString::fromStdString(url) + QStringLiteral("|%1x%2").arg(size.width()).arg(size.height());
}
}  // namespace

void ClassicImages::load(const std::string& url, QSize size, QLabel* label) {
  if (label == nullptr) return;
  // The raw label pointer holds because the label is also the owner, and apply is skipped once the
  // owner is gone.
  load(url, size, label, [label](const QPixmap& pixmap) { label->setPixmap(pixmap); });
}

void ClassicImages::load(const std::string& url, QSize size, QObject* owner,
                         std::function<void(const QPixmap&)> apply) {
  if (url.empty() || owner == nullptr || !apply || !images_decodable()) return;
  const QString key = key_of(url, size);
  if (_from_cache(key, apply)) return;
  auto& waiting = waiting_[key];
  // A list that already has entries means a download is under way, so this request just waits for
  // it.
  const bool running = !waiting.empty();
  waiting.push_back({QPointer<QObject>(owner), std::move(apply)});
  if (running) return;
  QPointer<ClassicImages> self(this);
  _fetch(url, size, USER_AGENT, [self, key](const QImage& image) {
    if (self) self->_done(key, image);
  });
}

void ClassicImages::load_tree_image(const std::string& url, QSize size, QObject* owner,
                                    std::function<void(const QPixmap&)> apply) {
  if (url.empty() || owner == nullptr || !apply || !images_decodable()) return;
  const QString key = key_of(url, size);
  if (_from_cache(key, apply)) return;
  // Each request downloads on its own; only the cache is shared.
  QPointer<ClassicImages> self(this);
  QPointer<QObject> target(owner);
  _fetch(url, size, TREE_USER_AGENT, [self, target, key, apply = std::move(apply)](const QImage& image) {
    if (!self || image.isNull()) return;
    // Cached even when the owner has gone, so the next request for the key is a hit.
    const QPixmap pixmap = self->_keep(key, image);
    if (target) apply(pixmap);
    emit self->arrived(key);
  });
}

void ClassicImages::_fetch(const std::string& url, QSize size, const char* user_agent,
                           std::function<void(const QImage&)> done) {
  if (http_ == nullptr) return;
  ++started_;
  net::HttpClient* http = http_;
  // Captures the client and not this, so the loader may die first but the client must outlive the
  // thread. user_agent is a bare pointer and needs static storage.
  os::start_detached_thread([http, url, size, user_agent, done = std::move(done)] {
    QImage image;
    try {
      net::HttpRequest req;
      req.url = url;
      req.headers.push_back({"User-Agent", user_agent});
      req.total_timeout = std::chrono::milliseconds(TIMEOUT_MS);
      auto got = http->exchange(req);
      // Other statuses and exceptions leave the image null, which marks failure. An exception
      // leaving the thread would end the program, hence the catch-all.
      if (got && got->status >= 200 && got->status < 300) image = decode_image(got->body, size);
    } catch (...) {
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, image] { done(image); }, Qt::QueuedConnection);
  });
}

bool ClassicImages::_from_cache(const QString& key, const std::function<void(const QPixmap&)>& apply) const {
  auto it = cache_.find(key);
  if (it == cache_.end()) return false;
  // Runs inside the caller's load(), before it returns.
  apply(*it);
  return true;
}

QPixmap ClassicImages::_keep(const QString& key, const QImage& image) {
  const QPixmap pixmap = QPixmap::fromImage(image);
  cache_.insert(key, pixmap);
  return pixmap;
}

void ClassicImages::_done(const QString& key, const QImage& image) {
  // The list is taken out before anything else, so after a failure the next request starts a new
  // download. On success the cache is filled before the waiters run, so one that loads the same
  // key again gets a hit.
  auto waiters = waiting_.take(key);
  if (image.isNull()) return;
  const QPixmap pixmap = _keep(key, image);
  for (auto& w : waiters)
    if (w.owner) w.apply(pixmap);
  emit arrived(key);
}

}  // namespace ryx::host
