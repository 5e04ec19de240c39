/*
 * Lays a text out line by line in a QTextLayout and answers fit and drawing from that one layout.
 * Update must come first, as FitsIn and Draw only read what it stored. Both go through Place,
 * which picks how many lines count, and Bounds, which centres their box vertically.
 */
#include "qt/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace tarvix::qt {

void WrappedText::Update(const QString& text, const QFont& font, const QPaintDevice* device,
                         int width) {
  if (width == width_ && text == text_ && font == font_) return;
  text_ = text;
  font_ = font;
  width_ = width;
  // Cleared before the early return for an empty text, as Place takes an empty list to mean that
  // there is nothing to draw.
  lines_.clear();

  // drawText's reading of the text without tab expansion: tabs and carriage returns are
  // blanks, a newline breaks the line.
  QString shown = text;
  for (QChar& c : shown) {
    if (c == u'\t' || c == u'\r') {
      c = u' ';
    } else if (c == u'\n') {
      // QTextLayout breaks a line at the Unicode separator, not at a plain newline.
      c = QChar::LineSeparator;
    }
  }
  const QFontMetricsF metrics(font, device);
  emptyHeight_ = metrics.height();
  layout_.setText(shown);
  layout_.setFont(device != nullptr ? QFont(font, device) : font);
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WordWrap);
  option.setTextDirection(Qt::LeftToRight);
  layout_.setTextOption(option);
  // The shaped glyphs stay with the layout for every paint.
  layout_.setCacheEnabled(true);
  if (shown.isEmpty()) return;

  // Each line starts a leading below the one before, on a whole pixel; a line's height is its
  // ascent and descent as they are, not rounded.
  const qreal leading = metrics.leading();
  // Starting a leading above zero puts the first line's top at exactly 0.
  qreal bottom = -leading;
  qreal widest = 0;
  layout_.beginLayout();
  for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
    line.setLineWidth(std::max<qreal>(0, width));
    const qreal top = std::ceil(bottom + leading);
    line.setPosition(QPointF(0, top));
    bottom = top + line.ascent() + line.descent();
    widest = std::max(widest, line.naturalTextWidth());
    lines_.push_back({bottom, widest});
  }
  layout_.endLayout();
}

// With line bottoms at 15, 31 and 47 and a height of 30, the second line is the first to reach the
// bottom: two lines, 31 high. With `whole` it is all three, 47 high.
WrappedText::Placement WrappedText::Place(qreal height, bool whole) const {
  if (lines_.empty()) return {0, 0, emptyHeight_};
  std::size_t last = lines_.size() - 1;
  if (!whole) {
    const auto reaching = std::find_if(
        lines_.begin(), lines_.end(), [height](const Line& line) { return line.bottom >= height; });
    if (reaching != lines_.end()) last = static_cast<std::size_t>(reaching - lines_.begin());
  }
  return {static_cast<int>(last + 1), lines_[last].width, lines_[last].bottom};
}

QRectF WrappedText::Bounds(const QRect& rect, const Placement& placement) {
  const QRectF box(rect);
  return {box.x(), box.y() + (box.height() - placement.height) / 2, placement.width,
          placement.height};
}

bool WrappedText::FitsIn(const QRect& rect) const {
  // toAlignedRect rounds outwards, so a fraction of a pixel over the edge already counts as not
  // fitting.
  return rect.contains(Bounds(rect, Place(rect.height(), true)).toAlignedRect());
}

void WrappedText::Draw(QPainter& painter, const QRect& rect) const {
  const Placement placement = Place(rect.height(), false);
  if (placement.lines == 0) return;
  const QRectF box(rect);
  const QRectF bounds = Bounds(rect, placement);
  // The painter's state is saved and restored only when the box is too small, which spares that
  // cost for a text that fits.
  const bool clip = !box.contains(bounds);
  if (clip) {
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
  }
  for (int i = 0; i < placement.lines; ++i) layout_.lineAt(i).draw(&painter, bounds.topLeft());
  if (clip) painter.restore();
}

}  // namespace tarvix::qt
