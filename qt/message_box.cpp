/*
 * Shows the modal boxes, or hands their text to a hook when one is installed. ShowMessage and
 * AskQuestion each look at their own hook first and open a real box through Run only while that
 * hook is empty.
 */
#include "qt/message_box.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

namespace tarvix::qt {
namespace {

// The hook is a local static, made empty on the first call, so no order of static initialisation
// matters.
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

QuestionHook& Question() {
  static QuestionHook hook;
  return hook;
}

QMessageBox::StandardButton Run(QWidget* parent, const QString& text, const QString& caption,
                                QMessageBox::StandardButtons buttons) {
  const QString title = caption.isEmpty() ? QApplication::applicationName() : caption;
  QMessageBox box(QMessageBox::NoIcon, title, text, buttons, parent);
  // A command's wait cursor would otherwise cover the box too.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // exec blocks until the box is answered, so the arrow pushed above must be popped after it to
  // bring back the earlier cursor.
  const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
  QApplication::restoreOverrideCursor();
  return answer;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  if (Hook()) {
    Hook()(parent, text, caption);
    return;
  }
  Run(parent, text, caption, QMessageBox::Ok);
}

bool AskQuestion(QWidget* parent, const QString& text, const QString& caption) {
  if (Question()) return Question()(parent, text, caption);
  return Run(parent, text, caption, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

MessageHook SetMessageHook(MessageHook hook) {
  MessageHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

QuestionHook SetQuestionHook(QuestionHook hook) {
  QuestionHook previous = std::move(Question());
  Question() = std::move(hook);
  return previous;
}

}  // namespace tarvix::qt
