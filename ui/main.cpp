#include "ui/tarvix_app.h"

int main(int argc, char** argv) {
  tarvix::CTarvixApp app(argc, argv);
  return app.InitInstance();
}
