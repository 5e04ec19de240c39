#include "monitor/record_file.h"
#include "qt/application.h"

int main(int argc, char** argv) {
  // Output to a closed pipe, or a record past the file-size limit, must not end the window.
  tarvix::TakeWriteSignalsAsErrors();
  tarvix::qt::Application app(argc, argv);
  return app.InitInstance();
}
