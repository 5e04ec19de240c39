#include "res/images.h"

#include "res/resource_ids.h"

namespace tarvix::res {

QIcon LoadIcon(int id) {
  QIcon icon;
  if (id != kMainIcon) return icon;
  for (int size : {16, 24, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/tarvix/icon128_%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QPixmap LoadBitmap(int id) {
  if (id != kPictureBitmap) return {};
  return QPixmap(QStringLiteral(":/tarvix/bitmap137.png"));
}

}  // namespace tarvix::res
