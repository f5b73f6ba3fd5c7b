// Raw requests to the loopback server, in front of the dispatcher. "@T" in the input stands for
// this launch's token and "@P" for the port, so the fuzzer can also get past the checks; without
// the token no request is ever answered with success, and every request gets an answer or a
// closed connection, never a server that stops answering.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "composition/host.hpp"
#include "fuzz_check.hpp"
#include "serve/serve_server.hpp"

namespace {

// Commands past the checks must reach neither a real credential store nor a network: no
// session bus is known, and the provider is a closed loopback port.
struct Served {
  std::filesystem::path config = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "wrenmoor-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  wrenmoor::Host host{
      {.config_dir = [dir = config]() -> std::expected<std::filesystem::path, std::string> {
         return dir;
       },
       .openai_base_url = "http://127.0.0.1:9"}};
  std::string token = wrenmoor::random_token();
  wrenmoor::ServeServer server{host, token};
  int port = server.bind(0).value();
  std::thread listening{[this] { server.listen(); }};
};

Served* started = nullptr;

// Started once and left running: the harness ends by exiting.
Served& served() {
  if (started == nullptr) {
    started = new Served();
    while (!started->server.listening()) std::this_thread::yield();
    std::atexit([] { std::filesystem::remove_all(started->config); });
  }
  return *started;
}

std::string replaced(std::string text, std::string_view mark, std::string_view by) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

// The call again while a signal (libFuzzer's timer among them) cuts it short.
template <typename Call>
auto retried(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// The status of the reply, 0 when the server closed (or reset) without one.
int exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Interrupted, the connection goes on being made; the writes below wait for it.
  FUZZ_CHECK(connected == 0 || errno == EINTR);
  const timeval limit{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  for (std::size_t sent = 0; sent < request.size();) {
    const auto n = retried(
        [&] { return ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL); });
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  while (true) {
    const auto n = retried([&] { return ::recv(fd, buffer, sizeof buffer, 0); });
    if (n > 0) {
      reply.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // A server that closes with a refused body unread resets the connection; only silence is a
    // fault.
    FUZZ_CHECK(n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK));
    break;
  }
  // Closed by reset: tens of thousands of connections a minute would otherwise fill the port range
  // with ones waiting out TIME_WAIT.
  const linger reset{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::atoi(reply.substr(9, 3).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& serve = served();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string request =
      replaced(replaced(input, "@P", std::to_string(serve.port)), "@T", serve.token);
  const int status = exchange(serve.port, request);
  if (input.find("@T") == std::string::npos) FUZZ_CHECK(status < 200 || status >= 300);
  return 0;
}
