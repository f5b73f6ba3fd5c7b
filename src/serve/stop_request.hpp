#pragma once

#include <expected>
#include <functional>
#include <string>

namespace wrenmoor {

// Calls `stop` each time the user or the system asks the process to end: SIGINT or SIGTERM on
// POSIX systems; Ctrl+C, Ctrl+Break or the console window closing on Windows. `stop` runs on a
// thread of its own and must only ask something to stop. Call once, before serving. One backend
// file per platform.
std::expected<void, std::string> on_stop_request(std::function<void()> stop);

}  // namespace wrenmoor
