// A text laid out once for a box that shows it left-aligned, centred vertically and wrapped
// between words: the same layout answers whether the text fits and draws it at every paint,
// with the pixels of QPainter::drawText(rect, Qt::AlignLeft | Qt::AlignVCenter |
// Qt::TextWordWrap, text) and the fit of QFontMetrics::boundingRect with those flags. Laying
// the text out (shaping it) is most of what drawText costs; a status line that changes a few
// times a second paid it twice per change. Left to right only. UI thread only.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <vector>

class QPainter;
class QPaintDevice;

namespace tarvix::qt {

class WrappedText {
 public:
  // Lays `text` out in `font` (resolved for `device`) between words at `width`, unless it is
  // laid out so already.
  void Update(const QString& text, const QFont& font, const QPaintDevice* device, int width);

  // Whether the whole text lies inside `rect`, whose width is the one laid out for.
  bool FitsIn(const QRect& rect) const;

  // Draws the text in `rect`, whose width is the one laid out for, with the painter's pen.
  // The lines that begin below the rectangle are left out, the text is clipped to it when
  // taller, and an empty text draws nothing.
  void Draw(QPainter& painter, const QRect& rect) const;

 private:
  // How the text stands in a rectangle of `height`: its first `lines` lines and their box.
  struct Placement {
    int lines = 0;
    qreal width = 0;
    qreal height = 0;
  };
  // All lines when `whole`, else up to the first one that reaches the bottom, as drawText
  // lays out no further line than that.
  Placement Place(qreal height, bool whole) const;
  static QRectF Bounds(const QRect& rect, const Placement& placement);

  struct Line {
    qreal bottom = 0;  // from the first line's top
    qreal width = 0;   // the widest line so far
  };

  QString text_;
  QFont font_;
  int width_ = -1;
  qreal emptyHeight_ = 0;  // an empty text's height, one line of the font
  QTextLayout layout_;
  std::vector<Line> lines_;
};

}  // namespace tarvix::qt
