// The Windows build links libmosquitto statically: its table is the linked functions.
#include "publish/mosquitto_library.h"

namespace tarvix::publish {

LoadedMosquitto LoadMosquitto() {
#define TARVIX_MOSQUITTO_LINKED(function) &::function,
  static constexpr MosquittoLibrary kLinked{TARVIX_MOSQUITTO_FUNCTIONS(TARVIX_MOSQUITTO_LINKED)};
#undef TARVIX_MOSQUITTO_LINKED
  // Once for the process; it starts Winsock, which the publisher's wake-up socket needs too.
  static const int rc = kLinked.mosquitto_lib_init();
  if (rc != MOSQ_ERR_SUCCESS) {
    return {nullptr, "the MQTT library could not start: " + std::string(mosquitto_strerror(rc))};
  }
  return {&kLinked, ""};
}

}  // namespace tarvix::publish
