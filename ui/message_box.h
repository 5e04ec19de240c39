// Every message the window shows goes through ShowMessage: a modal box with an OK button only
// and no icon. Tests replace the box with a hook that records the message instead.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarvix {

// An empty caption stands for the application's name, as Windows message boxes show it; the
// hook gets the caption as given.
using MessageHook =
    std::function<void(QWidget* parent, const QString& text, const QString& caption)>;

void ShowMessage(QWidget* parent, const QString& text, const QString& caption = {});

// Installs `hook` (an empty one restores the real box); returns the one it replaces.
MessageHook SetMessageHook(MessageHook hook);

}  // namespace tarvix
