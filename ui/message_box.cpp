/*
 * Shows a message in a modal box, or passes it to the hook if one is set.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

namespace tarvix {
namespace {

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  if (Hook()) {
    Hook()(parent, text, caption);
    return;
  }
  const QString title = caption.isEmpty() ? QApplication::applicationDisplayName() : caption;
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  // A command's wait cursor would otherwise cover the box too.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // Blocks until the box closes; override cursors stack, so the restore below brings back a wait
  // cursor.
  box.exec();
  QApplication::restoreOverrideCursor();
}

MessageHook SetMessageHook(MessageHook hook) {
  // Moving leaves the slot unspecified until the next line assigns it.
  MessageHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace tarvix
