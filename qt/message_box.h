// Every box the window opens goes through ShowMessage or AskQuestion: modal, without icon.
// Tests replace the boxes with hooks that record them instead.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarvix::qt {

// An empty caption stands for the application's name, as Windows message boxes show it; the
// hooks get the caption as given.
using MessageHook =
    std::function<void(QWidget* parent, const QString& text, const QString& caption)>;
using QuestionHook =
    std::function<bool(QWidget* parent, const QString& text, const QString& caption)>;

// OK button only.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption = {});
// Yes and No; true for Yes.
bool AskQuestion(QWidget* parent, const QString& text, const QString& caption = {});

// Install `hook` (an empty one restores the real box); return the one it replaces.
MessageHook SetMessageHook(MessageHook hook);
QuestionHook SetQuestionHook(QuestionHook hook);

}  // namespace tarvix::qt
