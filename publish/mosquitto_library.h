// libmosquitto's functions that the publisher calls, as one table, their types taken from the
// library's own header. On Linux the library is loaded when the first publisher is made, not at
// start-up: most stations never publish, and linked, it would load libssl and libcrypto into
// every start of the window and the tool. On Windows the table holds the statically linked
// functions and nothing is loaded.
//
// Failure is a value: no table, and why, in words for the operator. A table once made stays for
// the process (the library is never unloaded: its clients and OpenSSL's exit handlers live on).
// Threads: any.
#pragma once

#include <mosquitto.h>

#include <string>

namespace tarvix::publish {

// Every function of the table, once: the table's fields and the loader's lookups are made
// from this list.
#define TARVIX_MOSQUITTO_FUNCTIONS(X) \
  X(mosquitto_lib_init)               \
  X(mosquitto_strerror)               \
  X(mosquitto_connack_string)         \
  X(mosquitto_new)                    \
  X(mosquitto_destroy)                \
  X(mosquitto_int_option)             \
  X(mosquitto_will_set)               \
  X(mosquitto_username_pw_set)        \
  X(mosquitto_tls_set)                \
  X(mosquitto_connect_callback_set)   \
  X(mosquitto_publish_callback_set)   \
  X(mosquitto_connect_async)          \
  X(mosquitto_reconnect_async)        \
  X(mosquitto_publish)                \
  X(mosquitto_socket)                 \
  X(mosquitto_want_write)             \
  X(mosquitto_loop_read)              \
  X(mosquitto_loop_write)             \
  X(mosquitto_loop_misc)              \
  X(mosquitto_disconnect)

struct MosquittoLibrary {
#define TARVIX_MOSQUITTO_FIELD(name) decltype(&::name) name;
  TARVIX_MOSQUITTO_FUNCTIONS(TARVIX_MOSQUITTO_FIELD)
#undef TARVIX_MOSQUITTO_FIELD
};

struct LoadedMosquitto {
  const MosquittoLibrary* library = nullptr;  // every function there, the library's init done
  // Without a table: "the MQTT library cannot be loaded (libmosquitto.so.1: cannot open shared
  // object file: ...)", "the MQTT library libmosquitto.so.1 lacks mosquitto_int_option", ...
  std::string error;
};

// The table, loading the library on the first call. A failed load is tried again on the next
// call, so a library installed meanwhile is found by the next publisher.
LoadedMosquitto LoadMosquitto();

#ifndef _WIN32
// A test's seam for a library that cannot be loaded: while one lives, LoadMosquitto loads the
// library of this name or path instead of libmosquitto.so.1.
class MosquittoLibraryNameForTest {
 public:
  explicit MosquittoLibraryNameForTest(std::string name);
  ~MosquittoLibraryNameForTest();
  MosquittoLibraryNameForTest(const MosquittoLibraryNameForTest&) = delete;
  MosquittoLibraryNameForTest& operator=(const MosquittoLibraryNameForTest&) = delete;

 private:
  std::string previous_;
};
#endif

}  // namespace tarvix::publish
