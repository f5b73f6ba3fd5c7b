#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "app_sqlite/app_sqlite_state.hpp"
#include "app_sqlite/sql_statement.hpp"
#include "lib/command_dispatcher.hpp"
#include "sql_service/sql_service.hpp"

namespace wrenmoor {

// The page's write path: guarded batches on the host's own one-connection pool.
class AppSqlCommands {
 public:
  explicit AppSqlCommands(ConfigDirResolver config_dir) : config_dir_(std::move(config_dir)) {}

  std::expected<Json, std::string> init();
  std::expected<Json, std::string> run_transaction(std::span<const SqlStatement> statements);
  std::expected<Json, std::string> foreign_keys();
  std::expected<Json, std::string> db_identity();
  // Rows of a read on the host's own connection, for settings the host must hold itself.
  std::expected<Json, std::string> select(std::string_view query);

  // Runs `action` once the host's connection (if init made one) is closed; batches wait meanwhile
  // and reconnect afterwards.
  std::expected<void, std::string> run_disconnected(
      const std::function<std::expected<void, std::string>()>& action);

  void register_commands(CommandDispatcher& dispatcher);

 private:
  std::expected<std::shared_ptr<ConnectionPool>, std::string> initialised_pool();

  ConfigDirResolver config_dir_;
  AppSqliteState state_;
};

// 16 lower-case hex digits identifying a database path without revealing it: SipHash-1-3 with
// zero keys over the path's UTF-8 text (U+FFFD for what is not UTF-8) followed by 0xFF.
std::string path_fingerprint(const std::filesystem::path& path);

}  // namespace wrenmoor
