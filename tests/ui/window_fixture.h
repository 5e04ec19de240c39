// Helpers for driving the real main window: find controls by id, type, click, and read the
// messages the window shows (through the message seam, so no box blocks the test).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include "ui/message_box.h"

namespace tarvix::testing {

struct Message {
  QString text;
  QString caption;  // empty: the application's name
};

// Records every message while it lives.
class MessageLog {
 public:
  MessageLog() {
    previous_ = SetMessageHook(
        [this](QWidget*, const QString& text, const QString& caption) {
          messages.push_back({text, caption});
        });
  }
  ~MessageLog() { SetMessageHook(std::move(previous_)); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  QStringList Texts() const {
    QStringList texts;
    for (const Message& message : messages) texts << message.text;
    return texts;
  }

  std::vector<Message> messages;

 private:
  MessageHook previous_;
};

// The main window's own control of `id` (not a page's control of the same number).
template <typename T>
T* Child(QWidget* window, int id) {
  return window->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

inline void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

inline void TypeInto(QComboBox* box, const QString& text) {
  Type(box->lineEdit(), text);
}

inline void Click(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// Chooses entry `index` as the operator does with the arrow keys, which raises the list's
// selection-changed command.
inline void Choose(QComboBox* box, int index) {
  box->setFocus();
  while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
  while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
}

}  // namespace tarvix::testing
