#pragma once

#include <expected>
#include <string>

#include "lib/host.hpp"

namespace wrenmoor {

struct WindowOptions {
  // Lets a WebDriver session drive the window; only the window tests turn it on.
  bool automation = false;
};

// Opens the window `main` on the host's entry page, serves the page from the asset table and the
// command bridge to it, and runs the event loop until the window is closed. Fails with a text
// when the window or its webview cannot start. One backend file per platform.
std::expected<void, std::string> run_main_window(Host& host, const WindowOptions& options);

}  // namespace wrenmoor
