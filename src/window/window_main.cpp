// wrenmoor: the desktop app. Reads no arguments; `--automation` lets a WebDriver session drive
// the window for the window tests.
#include <iostream>
#include <memory>
#include <string_view>

#include "composition/host.hpp"
#include "lib/app_dirs.hpp"
#include "window/app_window.hpp"

int main(int argc, char** argv) {
  wrenmoor::WindowOptions options;
  if (argc == 2 && std::string_view(argv[1]) == "--automation") {
    options.automation = true;
  } else if (argc != 1) {
    std::cerr << "usage: wrenmoor\n";
    return 2;
  }

  // The database is created and migrated before the window exists, so before the page loads.
  const auto make_host = [] {
    auto host = std::make_unique<wrenmoor::Host>(
        wrenmoor::HostSettings{.config_dir = wrenmoor::app_config_dir});
    if (!host->preload()) std::cerr << "wrenmoor: " << host->preload().error() << '\n';
    return host;
  };
  if (auto ran = wrenmoor::run_main_window(make_host, options); !ran) {
    std::cerr << "wrenmoor: fatal: " << ran.error() << '\n';
    return 1;
  }
  return 0;
}
