// wrenmoor-serve: the host library serving the page and the command bridge to a browser on
// 127.0.0.1. Prints the page URL, with this launch's token, as its first line.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "composition/host.hpp"
#include "lib/app_config.hpp"
#include "lib/app_dirs.hpp"
#include "openai_proxy/api_base_url.hpp"
#include "serve/serve_server.hpp"
#include "serve/stop_request.hpp"

namespace {

int usage() {
  std::cerr << "usage: wrenmoor-serve [--port N] [--openai-base-url URL]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = wrenmoor::app_config::kPagePort;
  wrenmoor::HostSettings settings{.config_dir = wrenmoor::app_config_dir};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--port") {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else if (arg == "--openai-base-url") {
      auto base_url = wrenmoor::checked_openai_base_url(argv[++i]);
      if (!base_url) {
        std::cerr << "wrenmoor-serve: --openai-base-url " << argv[i] << ": " << base_url.error()
                  << '\n';
        return 2;
      }
      settings.openai_base_url = std::move(*base_url);
    } else {
      return usage();
    }
  }

  wrenmoor::Host host(std::move(settings));
  if (!host.preload()) std::cerr << "wrenmoor-serve: " << host.preload().error() << '\n';
  wrenmoor::ServeServer server(host, wrenmoor::random_token());
  if (auto bound = server.bind(port); !bound) {
    std::cerr << "wrenmoor-serve: " << bound.error() << '\n';
    return 1;
  }
  std::cout << server.page_url() << std::endl;
  // Without a stop request the system's default still ends the process, only less cleanly.
  const auto stop = [&server] { wrenmoor::stop_within_grace(server, "wrenmoor-serve"); };
  if (auto watched = wrenmoor::on_stop_request(stop); !watched) {
    std::cerr << "wrenmoor-serve: " << watched.error() << '\n';
  }
  server.listen();
  return 0;
}
