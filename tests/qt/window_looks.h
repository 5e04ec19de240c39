// How a value box looks to the operator: its text colour told apart as normal, grey or red,
// and the contrast of what is drawn, measured on the box's own picture.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace tarvix::qt::testing {

enum class Look { kNormal, kGrey, kRed, kOther };

// Relative luminance, as the contrast rules of the web's accessibility guidelines define it.
inline double Luminance(QColor colour) {
  const auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
         0.0722 * linear(colour.blue());
}

inline double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline Look Seen(const QLineEdit* box) {
  const QPalette::ColorGroup group = box->isEnabled() ? QPalette::Active : QPalette::Disabled;
  const QColor text = box->palette().color(group, QPalette::Text);
  const QColor base = box->palette().color(group, QPalette::Base);
  if (text.red() >= 0x90 && text.green() < 0x40 && text.blue() < 0x40) return Look::kRed;
  if (text.red() == text.green() && text.green() == text.blue() && Contrast(text, base) < 4.5 &&
      Contrast(text, base) > 2.0) {
    return Look::kGrey;
  }
  return Contrast(text, base) >= 7.0 ? Look::kNormal : Look::kOther;
}

// The strongest contrast between the box's most common colour (its ground) and any pixel.
inline double DrawnContrast(QLineEdit* box) {
  const QImage image = box->grab().toImage();
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  }
  QRgb ground = 0;
  int most = 0;
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it.value() > most) {
      most = it.value();
      ground = it.key();
    }
  }
  double best = 1.0;
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    best = std::max(best, Contrast(QColor(it.key()), QColor(ground)));
  }
  return best;
}

}  // namespace tarvix::qt::testing
