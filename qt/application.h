// The application: the command line, the window's language (and Qt's own texts in Chinese
// for the Chinese window), and the main window run modally; the program ends when the window
// closes.
#pragma once

#include <QApplication>

namespace tarvix::qt {

// Loads Qt's Simplified Chinese translation so that standard buttons and the edits' context
// menus read as on a Chinese desktop. False when the translation is not installed.
bool InstallChineseTranslations(QCoreApplication& app);

// The application's name, for message boxes without a caption of their own.
void NameApplication(QCoreApplication& app);

class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);
  // Runs the main window to its end; returns the program's exit code. Without a display (Qt
  // on its offscreen platform for want of one) only a screenshot runs the window; anything
  // else that gets past the arguments' checks is refused with status 1.
  int InitInstance(bool noDisplay);
};

}  // namespace tarvix::qt
