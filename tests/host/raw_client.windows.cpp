/*
 * Sends and receives raw bytes over a loopback TCP socket with Winsock. The constructor makes sure
 * Winsock is started, opens the socket and starts the connection; the other methods use the stored
 * handle, and the destructor closes it. After a non-blocking start, `connects_within` tells
 * whether the connection was made.
 */
#include <winsock2.h>

#include "host/raw_client.hpp"

namespace wrenmoor::testing {
namespace {

SOCKET socket_of(std::uintptr_t socket) {
  return static_cast<SOCKET>(socket);
}

// The server under test started Winsock in this process already; this keeps a client made
// before any server working too.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

RawClient::RawClient(int port, bool blocking) {
  start_winsock();
  // The handle is not inheritable, so a child process started by a test cannot hold the connection
  // open.
  const SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  socket_ = static_cast<std::uintptr_t>(s);
  if (!blocking) {
    u_long yes = 1;
    ::ioctlsocket(s, FIONBIO, &yes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient() {
  ::closesocket(socket_of(socket_));
}

bool RawClient::connects_within(std::chrono::milliseconds timeout) const {
  WSAPOLLFD watch{socket_of(socket_), POLLOUT, 0};
  if (::WSAPoll(&watch, 1, static_cast<INT>(timeout.count())) != 1) return false;
  int error = 0;
  int size = sizeof error;
  ::getsockopt(socket_of(socket_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
  // A failed connect can show in the poll flags as well, so both they and SO_ERROR must be clear.
  return error == 0 && (watch.revents & (POLLERR | POLLHUP)) == 0;
}

bool RawClient::send(std::string_view bytes) {
  return ::send(socket_of(socket_), bytes.data(), static_cast<int>(bytes.size()), 0) ==
         static_cast<int>(bytes.size());
}

std::string RawClient::read_until_closed() {
  std::string received;
  for (;;) {
    WSAPOLLFD watch{socket_of(socket_), POLLIN, 0};
    // The 5 s start again after each received piece, so they limit a silence and not the whole
    // reply.
    if (::WSAPoll(&watch, 1, 5000) != 1) return received + "<open>";
    char buffer[4096];
    const int n = ::recv(socket_of(socket_), buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace wrenmoor::testing
