#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "serve/loopback_socket.hpp"

namespace wrenmoor {

void claim_port_exclusively(socket_t socket) {
  // Only SO_REUSEADDR (a restart need not wait for old connections to time out): the library's
  // default adds SO_REUSEPORT, which lets a second server share the port.
  const int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void widen_listen_queue(socket_t socket) {
  // Listening again on a listening socket only changes its backlog.
  ::listen(socket, SOMAXCONN);
}

bool loopback_port_taken(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return taken;
}

std::string last_socket_error_text() {
  return std::strerror(errno);
}

}  // namespace wrenmoor
