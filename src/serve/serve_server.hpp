#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "composition/host.hpp"

namespace wrenmoor {

// Far above the largest batch the page sends (a run's snapshot with every agent definition).
inline constexpr std::size_t kMaxRequestBodyBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kBodyTooLarge = "request body too large: at most 16 MiB";
// A restore carries the whole backup file as base64 (4 characters for 3 bytes).
inline constexpr std::string_view kRestorePath = "/ipc/backup_restore";
inline constexpr std::size_t kMaxRestoreBodyBytes =
    BackupService::kMaxFileBytes / 3 * 4 + 64 * 1024;

// Serves the page and the command bridge to a browser on 127.0.0.1 only. Every request must
// carry the per-launch token and name this loopback origin as its Host (and Origin, if any).
class ServeServer {
 public:
  ServeServer(Host& host, std::string token);
  ~ServeServer();

  // Binds 127.0.0.1:`port`; 0 picks a free port. Resolves with the bound port.
  std::expected<int, std::string> bind(int port);
  // Blocks serving requests until stop() is called.
  void listen();
  void stop();
  bool listening() const;

  std::string page_url() const;

 private:
  void install_routes();

  Host& host_;
  std::string token_;
  int port_ = 0;
  socket_t listen_socket_ = INVALID_SOCKET;
  std::unique_ptr<httplib::Server> server_;
};

// A fresh random token for one launch.
std::string random_token();

// Stops `server`. A call may hold its thread for minutes (an AI reply, a long statement), so
// calls still running after a short grace are cut short by ending the process: each write is
// one transaction, so the database holds every write that finished and none of one cut short.
// `program` names the process in the message it leaves.
void stop_within_grace(ServeServer& server, std::string_view program);

}  // namespace wrenmoor
