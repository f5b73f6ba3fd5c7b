// Host name resolution backend: getaddrinfo.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <memory>

#include "openai_proxy/host_resolver.hpp"

namespace wrenmoor {
namespace {

// Lets a unique_ptr release the whole linked list with one freeaddrinfo call, whichever return is
// taken.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

std::expected<std::vector<std::string>, std::string> resolve_with_system(std::string_view name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps the list to one entry per address; without it the same
  // address comes back once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // getaddrinfo needs a terminated string, which a string_view does not promise.
  const std::string host(name);
  if (const int failed = getaddrinfo(host.c_str(), nullptr, &hints, &found); failed != 0) {
    return std::unexpected(gai_strerror(failed));
  }
  // Owned only from here on, because a failed getaddrinfo leaves nothing to free.
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (entry->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      if (inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size())) {
        addresses.emplace_back(text.data());
      }
    } else if (entry->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
      if (inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size())) {
        // Brackets make the text usable as a URL's host: ::1 becomes [::1].
        addresses.push_back("[" + std::string(text.data()) + "]");
      }
    }
  }
  // A success therefore holds at least one address, so a caller may take front().
  if (addresses.empty()) return std::unexpected("no address");
  return addresses;
}

}  // namespace wrenmoor
