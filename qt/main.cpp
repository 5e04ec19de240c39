#include <QtGlobal>

#include "monitor/record_file.h"
#include "qt/application.h"

int main(int argc, char** argv) {
  // Output to a closed pipe, or a record past the file-size limit, must not end the window.
  tarvix::TakeWriteSignalsAsErrors();
  // The window's only patterns are the chart's label formats, matched a few times as its axes
  // are laid out: compiling them to machine code touches the JIT compiler's pages and maps code
  // of its own (0.2 MB at start), more than the few matches gain. A user's own choice stands.
  if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) qputenv("QT_ENABLE_REGEXP_JIT", "0");
  tarvix::qt::Application app(argc, argv);
  return app.InitInstance();
}
