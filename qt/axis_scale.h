// A value axis's range and tick step, changed together. UI thread.
#pragma once

#include <QValueAxis>

namespace tarvix::qt {

// One at a time, in the order that never asks for a crowd of ticks in between: a wide range
// with the step of a narrow one laid out before the new step came would be millions of labels,
// and Qt Charts lays them out at once.
inline void SetScale(QValueAxis* axis, qreal min, qreal max, qreal tick) {
  if (tick > axis->tickInterval()) {
    axis->setTickInterval(tick);
    axis->setRange(min, max);
  } else {
    axis->setRange(min, max);
    axis->setTickInterval(tick);
  }
}

}  // namespace tarvix::qt
