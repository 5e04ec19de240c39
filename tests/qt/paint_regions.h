// Gathers the regions a widget's paint events cover, while it lives: what a change has Qt
// repaint on screen, which a picture taken with grab() never shows.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace tarvix::qt::testing {

class PaintRegions : public QObject {
 public:
  explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return QObject::eventFilter(watched, event);
  }

  QRegion painted;
};

}  // namespace tarvix::qt::testing
