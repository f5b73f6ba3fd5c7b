// Host name resolution backend: Winsock's getaddrinfo.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <memory>

#include "openai_proxy/host_resolver.hpp"

namespace wrenmoor {
namespace {

// Frees the whole list in one call; the entries are chained inside it and must not be freed
// singly.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Starts Winsock on the first call and remembers the outcome, a failure included, so there is no
// second try. Initialisation of a local static runs once even when several threads arrive
// together.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> resolve_with_system(std::string_view name) {
  // Must come before getaddrinfo, which fails in a process where Winsock has not been started.
  if (!winsock_started()) return std::unexpected("winsock unavailable");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A terminated copy, since the string_view may point into the middle of a longer text.
  const std::string host(name);
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
    return std::unexpected("name not resolved");
  }
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (entry->ai_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(entry->ai_addr);
      if (inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size())) {
        addresses.emplace_back(text.data());
      }
    } else if (entry->ai_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(entry->ai_addr);
      if (inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size())) {
        // IPv6 needs brackets in a URL, where a bare colon would start the port.
        addresses.push_back("[" + std::string(text.data()) + "]");
      }
    }
  }
  // Entries of other families and failed conversions are skipped above, so a list that was found
  // can still end up empty here.
  if (addresses.empty()) return std::unexpected("no address");
  return addresses;
}

}  // namespace wrenmoor
