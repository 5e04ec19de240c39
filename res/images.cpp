#include "res/images.h"

#include <QIconEngine>
#include <QImageReader>

#include "res/resource_ids.h"

namespace tarvix::res {
namespace {

// Icon 128, decoded when a picture of it is first wanted rather than when it is made: the
// application sets it before its first window, and a platform without window icons (offscreen)
// never draws it. Decoding the five pictures, each format looked up among the image plugins,
// came before the first paint.
class MainIconEngine final : public QIconEngine {
 public:
  QIconEngine* clone() const override { return new MainIconEngine(*this); }
  bool isNull() override { return false; }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Decoded().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Decoded().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Decoded().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Decoded().availableSizes(mode, state);
  }

 private:
  // Copies of the icon share this engine, so the pictures are decoded once for all of them.
  QIcon& Decoded() {
    if (decoded_.isNull()) {
      for (int size : {16, 24, 32, 48, 256}) {
        decoded_.addFile(QStringLiteral(":/tarvix/icon128_%1.png").arg(size), QSize(size, size));
      }
    }
    return decoded_;
  }

  QIcon decoded_;
};

}  // namespace

QIcon LoadIcon(int id) {
  if (id != kMainIcon) return {};
  return QIcon(new MainIconEngine);
}

QPixmap LoadBitmap(int id) {
  if (id != kPictureBitmap) return {};
  // The Windows resource's own bitmap, the PNG's pixels uncompressed: nothing to inflate
  // before the first paint. Read as the BMP it is: left to guess, the reader first loads every
  // image plugin to ask it.
  QImageReader reader(QStringLiteral(":/tarvix/bitmap137.bmp"), "bmp");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

}  // namespace tarvix::res
