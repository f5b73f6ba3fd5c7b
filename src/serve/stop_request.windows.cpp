// Stop requests on Windows: the console's control events.
#include <windows.h>

#include "serve/stop_request.hpp"

namespace wrenmoor {
namespace {

std::function<void()>* stop_handler = nullptr;

// The system calls this on a thread it starts for the event. After a close event the process is
// ended once this returns, whatever the main thread is doing; the database is consistent then,
// since every write is a committed transaction.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      (*stop_handler)();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::expected<void, std::string> on_stop_request(std::function<void()> stop) {
  // Lives as long as the process: the handler may run until its very end.
  stop_handler = new std::function<void()>(std::move(stop));
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
    return std::unexpected("cannot catch console control events (error " +
                           std::to_string(GetLastError()) + ")");
  }
  return {};
}

}  // namespace wrenmoor
