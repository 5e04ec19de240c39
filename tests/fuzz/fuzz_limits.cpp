// libFuzzer entry: any bytes as a limits file.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "limits_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken =
      tarvix::fuzz::CheckLimitsRoundTrip({reinterpret_cast<const char*>(data), size});
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
