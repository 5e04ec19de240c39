#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "publish/mosquitto_library.h"

namespace tarvix::publish {
namespace {

// The library's ABI name, the one the Debian package libmosquitto1 brings; the development
// package's unversioned libmosquitto.so may be absent on a station.
constexpr const char* kLibraryName = "libmosquitto.so.1";

std::mutex mutex;
std::string nameForTest;                       // guarded by mutex; empty: kLibraryName
std::map<std::string, MosquittoLibrary> made;  // guarded by mutex; by name, never erased

// Stores the function at `address` in `field`, whose type the library's header gives.
template <typename Function>
void Store(Function& field, void* address) {
  static_assert(sizeof field == sizeof address);
  std::memcpy(&field, &address, sizeof field);
}

}  // namespace

LoadedMosquitto LoadMosquitto() {
  std::lock_guard lock(mutex);
  const std::string name = nameForTest.empty() ? kLibraryName : nameForTest;
  if (const auto found = made.find(name); found != made.end()) return {&found->second, ""};
  // Every symbol now, so that a library too old for the publisher is named here, not by a
  // failed call in the middle of a connection.
  void* const handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return {nullptr, "the MQTT library cannot be loaded (" + std::string(dlerror()) + ")"};
  MosquittoLibrary library{};
  const char* missing = nullptr;
#define TARVIX_MOSQUITTO_LOOKUP(function)                 \
  if (missing == nullptr) {                               \
    if (void* const address = dlsym(handle, #function)) { \
      Store(library.function, address);                   \
    } else {                                              \
      missing = #function;                                \
    }                                                     \
  }
  TARVIX_MOSQUITTO_FUNCTIONS(TARVIX_MOSQUITTO_LOOKUP)
#undef TARVIX_MOSQUITTO_LOOKUP
  if (missing != nullptr) {
    dlclose(handle);  // nothing of it has run
    return {nullptr, "the MQTT library " + name + " lacks " + missing};
  }
  // Kept open even when its init fails: the init may have started OpenSSL.
  if (const int rc = library.mosquitto_lib_init(); rc != MOSQ_ERR_SUCCESS) {
    return {nullptr,
            "the MQTT library could not start: " + std::string(library.mosquitto_strerror(rc))};
  }
  return {&made.emplace(name, library).first->second, ""};
}

MosquittoLibraryNameForTest::MosquittoLibraryNameForTest(std::string name) {
  std::lock_guard lock(mutex);
  previous_ = std::exchange(nameForTest, std::move(name));
}

MosquittoLibraryNameForTest::~MosquittoLibraryNameForTest() {
  std::lock_guard lock(mutex);
  nameForTest = std::move(previous_);
}

}  // namespace tarvix::publish
