#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "composition/host.hpp"

namespace wrenmoor {

struct WindowOptions {
  // Lets a WebDriver session drive the window; only the window tests turn it on. Where the
  // window is a browser's, the tests watch it instead: messages go to stderr, never to a dialog.
  bool automation = false;
};

// Makes the host once the window is sure to open.
using HostFactory = std::function<std::unique_ptr<Host>()>;

// Opens the window `main` on the host's entry page, serves the page from the asset table and the
// command bridge to it, and runs the event loop until the window is closed. A launch while the
// app's window is already open brings that window forward and returns at once, making no host.
// Fails with a text when the window or its webview cannot start. One backend file per platform.
std::expected<void, std::string> run_main_window(const HostFactory& make_host,
                                                 const WindowOptions& options);

}  // namespace wrenmoor
