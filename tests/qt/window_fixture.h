// Helpers for driving the real main window: find controls by id, type, click, and read the
// messages the window shows (through the message seam, so no box blocks the test).
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "qt/main_window.h"
#include "qt/message_box.h"
#include "qt/page_window.h"

namespace tarvix::qt::testing {

struct Message {
  QString text;
  QString caption;  // empty: the application's name
  QWidget* owner = nullptr;
};

// Records every message while it lives.
class MessageLog {
 public:
  MessageLog() {
    previous_ = SetMessageHook([this](QWidget* owner, const QString& text, const QString& caption) {
      messages.push_back({text, caption, owner});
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

// Answers every question with `answer` and records it, while it lives.
class QuestionLog {
 public:
  explicit QuestionLog(bool answer) {
    previous_ =
        SetQuestionHook([this, answer](QWidget*, const QString& text, const QString& caption) {
          questions.push_back({text, caption});
          return answer;
        });
  }
  ~QuestionLog() { SetQuestionHook(std::move(previous_)); }
  QuestionLog(const QuestionLog&) = delete;
  QuestionLog& operator=(const QuestionLog&) = delete;

  QStringList Texts() const {
    QStringList texts;
    for (const Message& question : questions) texts << question.text;
    return texts;
  }

  std::vector<Message> questions;

 private:
  QuestionHook previous_;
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
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  // Key by key costs about a third of a millisecond a character: a long text comes pasted.
  constexpr qsizetype kLongText = 100;
  if (ascii && text.size() <= kLongText) {
    QTest::keyClicks(edit, text);
    return;
  }
  // Chinese text arrives from an input method as one committed string; so does a paste here.
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(edit, &commit);
}

// Box `row` of page `page` as the operator reads it: the page brought into sight by a click on
// its tab first, since a hidden page's boxes get their texts when the page is shown.
inline QLineEdit* PageBox(qt::MainWindow& window, int page, int row) {
  auto* bar = Child<QWidget>(&window, 1001)->findChild<QTabBar*>();
  if (bar->currentIndex() != page) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
  }
  return window.Page(page)->ValueEdit(row);
}

inline QLineEdit* ChannelBox(qt::MainWindow& window, int channel) {
  return PageBox(window, (channel - 1) / 10, (channel - 1) % 10 + 1);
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

// Runs `act` on the modal box or popup menu of type T once it is open, from within the loop
// that shows it. Polls, so it does not matter which event loop first gets to run it.
template <typename T, typename Act>
void WhenOpen(QObject* context, Act act) {
  auto* timer = new QTimer(context);
  QObject::connect(timer, &QTimer::timeout, context, [timer, act] {
    QWidget* open = QApplication::activePopupWidget();
    if (qobject_cast<T*>(open) == nullptr) open = QApplication::activeModalWidget();
    if (auto* widget = qobject_cast<T*>(open)) {
      timer->stop();
      timer->deleteLater();
      act(widget);
    }
  });
  timer->start(10);
}

}  // namespace tarvix::qt::testing
