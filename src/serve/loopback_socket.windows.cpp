/*
 * Implements the socket helpers with Winsock calls and turns Windows error codes into UTF-8 text.
 * The port claim belongs before the bind and the backlog change after listening has begun, while
 * the port probe and the error text serve to explain a bind that failed.
 */
#include <cstdint>

#include "lib/wide_text.hpp"
#include "serve/loopback_socket.hpp"

namespace wrenmoor {

void claim_port_exclusively(socket_t socket) {
  // On Windows SO_REUSEADDR would let another program take over the port; the library sets it
  // unless told otherwise, so this replaces it with the exclusive claim.
  const BOOL yes = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

void widen_listen_queue(socket_t socket) {
  ::listen(socket, SOMAXCONN);
}

bool loopback_port_taken(int port) {
  const SOCKET probe =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  // Without a probe socket nothing is known about the port, so it counts as free and the caller
  // falls back to its bind error.
  if (probe == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::closesocket(probe);
  return taken;
}

std::string last_socket_error_text() {
  // Read first, because the calls below may overwrite the thread's last error.
  const int code = ::WSAGetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree releases it below. IGNORE_INSERTS is needed because no arguments are supplied
  // for placeholders such as %1.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "socket error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::string utf8 = utf8_from_wide(std::wstring_view(text, length));
    // System messages end in a line break, which would split the caller's one-line error.
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
      utf8.pop_back();
    message += ": " + utf8;
  }
  ::LocalFree(text);
  return message;
}

}  // namespace wrenmoor
