// libFuzzer entry: any stream, any timing, through the receive path.
#include <cstdio>
#include <cstdlib>

#include "stream_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = tarvix::fuzz::CheckStream({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
