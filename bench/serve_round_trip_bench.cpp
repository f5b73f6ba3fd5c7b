// One command round trip through wrenmoor-serve's bridge, against a bare loopback HTTP echo.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "composition/host.hpp"
#include "ratio_reporter.hpp"
#include "serve/serve_server.hpp"

namespace {

namespace fs = std::filesystem;
// The query reads no table, so the new, empty configuration directory is enough.
constexpr const char* kBody =
    R"({"db":"sqlite:wrenmoor_company.db","query":"SELECT 1 AS one","values":[]})";

// Server and client share this process, so the process CPU time covers both ends of the round
// trip.
void BM_ServeCommandRoundTrip(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "wrenmoor-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path dir = pattern;
  wrenmoor::Host host(
      {.config_dir = [dir]() -> std::expected<fs::path, std::string> { return dir; }});
  const std::string token = wrenmoor::random_token();
  wrenmoor::ServeServer server(host, token);
  // Port 0 lets the system pick a free one; the client needs the number returned here.
  const int port = server.bind(0).value();
  // listen blocks until the server is stopped, hence its own thread. The wait that follows keeps
  // the first request from arriving too early.
  std::thread serving([&] { server.listen(); });
  while (!server.listening()) std::this_thread::yield();

  httplib::Client client("127.0.0.1", port);
  // One connection serves all iterations, so connecting is not part of each round trip.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers{{"X-Wrenmoor-Token", token}};
  for (auto _ : state) {
    // Aborting on anything but 200 keeps a quick refusal from being timed as a fast reply.
    auto response = client.Post("/ipc/sql_select", headers, kBody, "application/json");
    if (!response || response->status != 200) std::abort();
  }
  // Stopping lets listen return so that join can finish; destroying a thread that is still
  // joinable would terminate the process.
  server.stop();
  serving.join();
  fs::remove_all(dir);
}
BENCHMARK(BM_ServeCommandRoundTrip)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Uses the same body and client settings as the measured side, but the handler only sends the body
// back, leaving the cost of HTTP over loopback.
void BM_BareLoopbackEcho(benchmark::State& state) {
  httplib::Server echo;
  echo.set_tcp_nodelay(true);
  echo.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body, "application/json");
  });
  // Binding apart from listening makes the port known before the thread starts.
  const int port = echo.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { echo.listen_after_bind(); });
  while (!echo.is_running()) std::this_thread::yield();

  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  for (auto _ : state) {
    auto response = client.Post("/echo", kBody, "application/json");
    if (!response || response->status != 200) std::abort();
  }
  echo.stop();
  serving.join();
}
BENCHMARK(BM_BareLoopbackEcho)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

// The names must match the benchmark functions, or no ratio is printed. Medians of 130 and 100
// microseconds give 1.30x; missing the goal does not change the exit code.
int main(int argc, char** argv) {
  return wrenmoor::bench::run_with_ratios(
      argc, argv, {{"BM_ServeCommandRoundTrip", "BM_BareLoopbackEcho", 1.3}});
}
