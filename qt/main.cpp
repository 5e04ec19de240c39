#include <QtGlobal>
#include <cstring>

#include "monitor/record_file.h"
#include "qt/application.h"

namespace {

// True when Qt would find no display to open: it then aborts before the command line is read.
bool NoDisplay(int argc, char** argv) {
  for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!qEnvironmentVariableIsEmpty(variable)) return false;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Output to a closed pipe, or a record past the file-size limit, must not end the window.
  tarvix::TakeWriteSignalsAsErrors();
  // The window's only patterns are the chart's label formats, matched a few times as its axes
  // are laid out: compiling them to machine code touches the JIT compiler's pages and maps code
  // of its own (0.2 MB at start), more than the few matches gain. A user's own choice stands.
  if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) qputenv("QT_ENABLE_REGEXP_JIT", "0");
  // Without a display the help, the checks of the arguments and a screenshot still answer, on
  // the offscreen platform; the window itself is then refused with a message.
  const bool noDisplay = NoDisplay(argc, argv);
  if (noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
  tarvix::qt::Application app(argc, argv);
  return app.InitInstance(noDisplay);
}
