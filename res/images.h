// The program's images: icon 128 (every size it was drawn at) and bitmap 137.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tarvix::res {

// A null icon or pixmap for an unknown id.
QIcon LoadIcon(int id);
QPixmap LoadBitmap(int id);

}  // namespace tarvix::res
