// The texts a chart draws on its scene: its axes' labels and its title, as the operator sees
// them (Qt Charts cuts a label with no room to "...").
#pragma once

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QStringList>

namespace tarvix::qt::testing {

inline QStringList ShownLabels(const QGraphicsScene& scene) {
  QStringList texts;
  for (QGraphicsItem* item : scene.items()) {
    const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (text != nullptr && text->isVisible()) texts << text->toPlainText();
  }
  return texts;
}

}  // namespace tarvix::qt::testing
