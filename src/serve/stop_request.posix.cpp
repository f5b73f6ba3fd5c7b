// Stop requests on POSIX systems: SIGINT and SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "serve/stop_request.hpp"

namespace wrenmoor {
namespace {

// Write end of the pipe whose other end the stop thread reads. It is a global because a signal
// handler receives no context of its own.
int wake_fd = -1;

// A signal handler may do next to nothing safely: it only wakes the thread that calls `stop`.
void on_signal(int) {
  // The handler can interrupt code between a failed call and its look at errno, so write() must
  // not leave its own value there.
  const int saved_errno = errno;
  const char byte = 0;
  (void)!::write(wake_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

std::expected<void, std::string> on_stop_request(std::function<void()> stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("no pipe for stop requests: ") + std::strerror(errno));
  }
  try {
    // Each byte read gives one call of `stop`, so two signals can call it twice. The thread is
    // detached and blocks in read() between signals.
    std::thread([read_fd = fds[0], stop = std::move(stop)] {
      char byte;
      while (true) {
        const ssize_t got = ::read(read_fd, &byte, 1);
        if (got == 1) {
          stop();
        } else if (got < 0 && errno != EINTR) {
          return;
        }
      }
    }).detach();
  } catch (const std::system_error& error) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(std::string("no thread for stop requests: ") + error.what());
  }
  // Set before the handlers are installed, so a signal arriving at once already finds a valid
  // descriptor.
  wake_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Lets many blocking calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0) {
    return std::unexpected(std::string("cannot catch stop signals: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace wrenmoor
