// Lines typed on standard input (Enter, or a footswitch that types it), read on a thread of
// their own so that the main thread keeps waiting on its stop requests.
//
// onLine runs on the reading thread once per line end, onEnd once at the end of the input or a
// read error; neither may wait for the main thread. Stop (or the destructor) ends the reading
// promptly, whether or not a line is being typed, and no call comes after it returns.
#pragma once

#include <functional>
#include <memory>

namespace tarvix::cli {

class LineInput {
 public:
  LineInput(std::function<void()> onLine, std::function<void()> onEnd);
  ~LineInput();
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvix::cli
