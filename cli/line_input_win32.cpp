// Standard input on Windows: a console or a pipe, read by ReadFile. Neither can be waited on
// together with an event, so Stop cancels the read under way; it repeats the cancel until the
// thread has seen it, since a cancel that comes just before the thread enters ReadFile is lost.
#include "hub/windows_api.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/line_input.h"

namespace tarvix::cli {

struct LineInput::Impl {
  std::function<void()> onLine, onEnd;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  HANDLE self = nullptr;  // the reading thread, for the cancel; whatever thread model
  std::thread thread;

  void Read() {
    {
      std::lock_guard lock(mutex);
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (!stopping.load()) {
      char buffer[256];
      DWORD got = 0;
      if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      for (long i = std::count(buffer, buffer + got, '\n'); i > 0; --i) onLine();
    }
    if (!stopping.load()) onEnd();
    std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  }
};

LineInput::LineInput(std::function<void()> onLine, std::function<void()> onEnd)
    : impl_(std::make_unique<Impl>()) {
  impl_->onLine = std::move(onLine);
  impl_->onEnd = std::move(onEnd);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Read(); });
}

LineInput::~LineInput() {
  Stop();
}

void LineInput::Stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping.store(true);
  std::unique_lock lock(impl_->mutex);
  while (!impl_->done) {
    if (impl_->self != nullptr) CancelSynchronousIo(impl_->self);
    impl_->ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return impl_->done; });
  }
  lock.unlock();
  impl_->thread.join();
  if (impl_->self != nullptr) CloseHandle(impl_->self);
  impl_->self = nullptr;
}

}  // namespace tarvix::cli
