// Draws icon 128 (one image per size, each drawn for its own pixel grid so the 16-pixel one
// stays crisp) and bitmap 137 into res/images. Run by hand after a change of the drawing:
//   QT_QPA_PLATFORM=offscreen build/res/tarvix-make-images res/images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor kBackground(0x1c, 0x4f, 0x82);
const QColor kBackgroundLight(0x2f, 0x7d, 0xc4);
const QColor kTrace(0xff, 0xff, 0xff);
const QColor kAccent(0xff, 0xb3, 0x1a);

QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, size >= 24);
  const double s = size;
  const double radius = size >= 32 ? s * 0.18 : 2.0;
  QLinearGradient fill(0, 0, 0, s);
  fill.setColorAt(0, kBackgroundLight);
  fill.setColorAt(1, kBackground);
  p.setPen(Qt::NoPen);
  p.setBrush(size >= 32 ? QBrush(fill) : QBrush(kBackground));
  p.drawRoundedRect(QRectF(0, 0, s, s), radius, radius);

  if (size >= 32) {
    // Scale ticks along the bottom: a probe measures against a ruler.
    p.setPen(QPen(QColor(255, 255, 255, 150), std::max(1.0, s / 64)));
    const double base = s * 0.84;
    for (int i = 0; i <= 8; ++i) {
      const double x = s * (0.14 + 0.09 * i);
      const double h = (i % 4 == 0) ? s * 0.08 : s * 0.04;
      p.drawLine(QPointF(x, base), QPointF(x, base - h));
    }
  }

  // The trend trace, the program's picture of a channel.
  QPainterPath trace;
  if (size <= 16) {
    trace.moveTo(2.5, 11.5);
    trace.lineTo(5.5, 6.5);
    trace.lineTo(8.5, 9.5);
    trace.lineTo(13.5, 3.5);
  } else {
    trace.moveTo(s * 0.14, s * 0.66);
    trace.lineTo(s * 0.34, s * 0.36);
    trace.lineTo(s * 0.54, s * 0.56);
    trace.lineTo(s * 0.80, s * 0.24);
  }
  const double width = size <= 16 ? 2.0 : std::max(2.0, s * 0.085);
  p.setPen(QPen(kTrace, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(trace);

  if (size >= 24) {
    // The newest reading, where the probe touches.
    const QPointF tip = trace.currentPosition();
    const double r = s * 0.075;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(tip, r, r);
  }
  return image;
}

QImage DrawBitmap() {
  QImage image(111, 112, QImage::Format_RGB888);
  image.fill(QColor(0xf0, 0xf0, 0xf0));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Probe body, shaft and ball tip above the measured part.
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
  p.setBrush(QColor(0x9a, 0xa4, 0xae));
  p.drawRoundedRect(QRectF(40, 8, 31, 46), 4, 4);
  p.setBrush(QColor(0x60, 0x68, 0x70));
  p.drawRect(QRectF(52, 54, 7, 28));
  p.setBrush(QColor(0xd0, 0x30, 0x30));
  p.drawEllipse(QPointF(55.5, 85), 5, 5);
  p.setBrush(kBackground);
  p.drawRect(QRectF(12, 90, 87, 14));
  // Displacement arrow beside the shaft.
  p.setPen(QPen(kBackground, 2));
  p.drawLine(QPointF(82, 58), QPointF(82, 82));
  p.drawLine(QPointF(78, 62), QPointF(82, 56));
  p.drawLine(QPointF(86, 62), QPointF(82, 56));
  p.drawLine(QPointF(78, 78), QPointF(82, 84));
  p.drawLine(QPointF(86, 78), QPointF(82, 84));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvix-make-images OUTPUT_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  bool ok = true;
  for (int size : {16, 24, 32, 48, 256}) {
    ok = DrawIcon(size).save(out.filePath(QStringLiteral("icon128_%1.png").arg(size))) && ok;
  }
  ok = DrawBitmap().save(out.filePath(QStringLiteral("bitmap137.png"))) && ok;
  if (!ok) std::fprintf(stderr, "tarvix-make-images: could not write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
