// Standard input on POSIX: the thread waits on the input and on a pipe that Stop rings.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "cli/line_input.h"

namespace tarvix::cli {

struct LineInput::Impl {
  std::function<void()> onLine, onEnd;
  int stopRead = -1, stopWrite = -1;
  std::thread thread;

  void Read() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopRead, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & POLLNVAL) break;  // no standard input at all
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      for (long i = std::count(buffer, buffer + got, '\n'); i > 0; --i) onLine();
    }
    onEnd();
  }
};

LineInput::LineInput(std::function<void()> onLine, std::function<void()> onEnd)
    : impl_(std::make_unique<Impl>()) {
  impl_->onLine = std::move(onLine);
  impl_->onEnd = std::move(onEnd);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    impl_->onEnd();  // no way to stop a reader: read nothing rather than hang at the end
    return;
  }
  impl_->stopRead = fds[0];
  impl_->stopWrite = fds[1];
  impl_->thread = std::thread([impl = impl_.get()] { impl->Read(); });
}

LineInput::~LineInput() {
  Stop();
}

void LineInput::Stop() {
  if (impl_->thread.joinable()) {
    const char ring = 0;
    while (::write(impl_->stopWrite, &ring, 1) < 0 && errno == EINTR) {
    }
    impl_->thread.join();
  }
  for (int* fd : {&impl_->stopRead, &impl_->stopWrite}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace tarvix::cli
