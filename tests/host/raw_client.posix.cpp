/*
 * Sends and receives raw bytes over a loopback TCP socket with the POSIX calls. The constructor
 * opens the socket and starts the connection, the other methods use the stored descriptor, and the
 * destructor closes it. After a non-blocking start, `connects_within` tells whether the connection
 * was made.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/raw_client.hpp"

namespace wrenmoor::testing {
namespace {

int fd_of(std::uintptr_t socket) {
  return static_cast<int>(socket);
}

}  // namespace

RawClient::RawClient(int port, bool blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  socket_ = static_cast<std::uintptr_t>(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient() {
  ::close(fd_of(socket_));
}

bool RawClient::connects_within(std::chrono::milliseconds timeout) const {
  pollfd watch{fd_of(socket_), POLLOUT, 0};
  // Poll also reports a refused connection as ready, so SO_ERROR decides.
  if (::poll(&watch, 1, static_cast<int>(timeout.count())) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd_of(socket_), SOL_SOCKET, SO_ERROR, &error, &size);
  return error == 0;
}

bool RawClient::send(std::string_view bytes) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
  // end the test process.
  return ::send(fd_of(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

std::string RawClient::read_until_closed() {
  std::string received;
  for (;;) {
    pollfd watch{fd_of(socket_), POLLIN, 0};
    if (::poll(&watch, 1, 5000) != 1) return received + "<open>";
    char buffer[4096];
    const ssize_t n = ::recv(fd_of(socket_), buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace wrenmoor::testing
