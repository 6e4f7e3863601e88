#include "host/widgets/classic/classic_images.h"

#include <QCoreApplication>

#include "host/widgets/images.h"
#include "platform/os.h"

namespace ryx::host {

namespace {
QString key_of(const std::string& url, QSize size) {
  return QString::fromStdString(url) + QStringLiteral("|%1x%2").arg(size.width()).arg(size.height());
}
}  // namespace

void ClassicImages::load(const std::string& url, QSize size, QLabel* label) {
  if (label == nullptr) return;
  load(url, size, label, [label](const QPixmap& pixmap) { label->setPixmap(pixmap); });
}

void ClassicImages::load(const std::string& url, QSize size, QObject* owner,
                         std::function<void(const QPixmap&)> apply) {
  if (url.empty() || owner == nullptr || !apply || !images_decodable()) return;
  const QString key = key_of(url, size);
  if (auto it = cache_.find(key); it != cache_.end()) {
    apply(*it);
    return;
  }
  auto& waiting = waiting_[key];
  const bool running = !waiting.empty();
  waiting.push_back({QPointer<QObject>(owner), std::move(apply)});
  if (running || http_ == nullptr) return;
  ++started_;
  QPointer<ClassicImages> self(this);
  net::HttpClient* http = http_;
  os::start_detached_thread([self, http, url, size, key] {
    QImage image;
    try {
      net::HttpRequest req;
      req.url = url;
      req.headers.push_back({"User-Agent", USER_AGENT});
      req.total_timeout = std::chrono::milliseconds(TIMEOUT_MS);
      auto got = http->exchange(req);
      if (got && got->status >= 200 && got->status < 300) image = decode_image(got->body, size);
    } catch (...) {
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, key, image] {
          if (self) self->_done(key, image);
        },
        Qt::QueuedConnection);
  });
}

void ClassicImages::_done(const QString& key, const QImage& image) {
  auto waiters = waiting_.take(key);
  if (image.isNull()) return;
  const QPixmap pixmap = QPixmap::fromImage(image);
  cache_.insert(key, pixmap);
  for (auto& w : waiters)
    if (w.owner) w.apply(pixmap);
  emit arrived(key);
}

}  // namespace ryx::host
