// Standard input on Windows: a console or a pipe, read by ReadFile. Neither can be waited on
// together with an event, so Stop cancels the read under way, again and again, since a cancel
// that comes just before the thread enters ReadFile is lost. Wine does not cancel a read of a
// pipe at all; after a second of trying, the reader is left blocked in its read for the rest of
// the process, holding only its own state, and never calls back again.
#include "hub/windows_api.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/line_input.h"

namespace tarvix::cli {
namespace {

constexpr auto kCancelRetry = std::chrono::milliseconds(50);
constexpr auto kCancelBudget = std::chrono::seconds(1);

}  // namespace

struct LineInput::Impl {
  // Shared with the reading thread, which may outlive the LineInput.
  struct Shared {
    std::function<void()> onLine, onEnd;
    std::mutex mutex;  // held for every call back, so none runs once `stopping` is set
    std::condition_variable ended;
    bool stopping = false;
    bool done = false;
    HANDLE self = nullptr;  // the reading thread, for the cancel, whatever the thread model
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::thread thread;

  static void Read(const std::shared_ptr<Shared>& s) {
    {
      std::lock_guard lock(s->mutex);
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &s->self, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
      char buffer[256];
      DWORD got = 0;
      const bool read = ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0;
      std::lock_guard lock(s->mutex);
      if (s->stopping) break;
      if (!read) {
        s->onEnd();
        break;
      }
      for (long i = std::count(buffer, buffer + got, '\n'); i > 0; --i) s->onLine();
    }
    std::lock_guard lock(s->mutex);
    s->done = true;
    s->ended.notify_all();
  }
};

LineInput::LineInput(std::function<void()> onLine, std::function<void()> onEnd)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared->onLine = std::move(onLine);
  impl_->shared->onEnd = std::move(onEnd);
  impl_->thread = std::thread([shared = impl_->shared] { Impl::Read(shared); });
}

LineInput::~LineInput() {
  Stop();
}

void LineInput::Stop() {
  if (!impl_->thread.joinable()) return;
  Impl::Shared& s = *impl_->shared;
  std::unique_lock lock(s.mutex);
  s.stopping = true;
  const auto giveUp = std::chrono::steady_clock::now() + kCancelBudget;
  while (!s.done && std::chrono::steady_clock::now() < giveUp) {
    if (s.self != nullptr) CancelSynchronousIo(s.self);
    s.ended.wait_for(lock, kCancelRetry, [&] { return s.done; });
  }
  const bool done = s.done;
  lock.unlock();
  if (done) {
    impl_->thread.join();
    if (s.self != nullptr) CloseHandle(s.self);
    s.self = nullptr;
  } else {
    impl_->thread.detach();  // still in its read: see the top of the file
  }
}

}  // namespace tarvix::cli
