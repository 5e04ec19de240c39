#include "monitor/record_file.h"
#include "ui/tarvix_app.h"

int main(int argc, char** argv) {
  // Output to a closed pipe, or a record past the file-size limit, must not end the window.
  tarvix::TakeWriteSignalsAsErrors();
  tarvix::CTarvixApp app(argc, argv);
  return app.InitInstance();
}
