#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "app_sqlite/app_sql_commands.hpp"
#include "backup/backup_error.hpp"
#include "lib/command_dispatcher.hpp"
#include "sql_service/migration.hpp"
#include "sql_service/sql_service.hpp"

namespace wrenmoor {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Backups of the company database: the owner's own files, carried whole over the bridge, and the
// daily snapshots the host keeps in `backups/` beside the database. A restore replaces the
// database file in one step and reopens every connection the host holds on it.
class BackupService {
 public:
  // The bridge carries a file whole, so the owner's files past this size are neither made nor
  // taken. Snapshots never cross it and have no limit.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
  static constexpr std::size_t kSnapshotsKept = 7;

  struct MadeFile {
    std::string file_name;
    std::string bytes;
  };

  BackupService(ConfigDirResolver config_dir, WallClock clock, SqlService& sql,
                AppSqlCommands& app_sql, std::span<const Migration> migrations)
      : config_dir_(std::move(config_dir)),
        clock_(std::move(clock)),
        sql_(sql),
        app_sql_(app_sql),
        migrations_(migrations) {}

  std::expected<MadeFile, backup::BackupError> create(const Json& page_state);
  // Each restore resolves with the page-storage entries to put back (null: keep the page's own).
  std::expected<Json, backup::BackupError> restore_file(std::string_view bytes);
  std::expected<Json, backup::BackupError> restore_snapshot(std::string_view name);
  // [{name, sizeBytes, createdAt, companies: [name]}], newest first.
  std::expected<Json, backup::BackupError> snapshots();

  // Once the database is open at start-up: what an earlier restore left beside it goes, and the
  // first start of a local day on which a company exists writes that day's snapshot.
  std::expected<void, backup::BackupError> on_start();

  void register_commands(CommandDispatcher& dispatcher);

 private:
  struct Paths {
    std::filesystem::path database;
    std::filesystem::path staged;
    std::filesystem::path before_restore;
    std::filesystem::path snapshots;
  };
  std::expected<Paths, backup::BackupError> paths() const;
  std::expected<Json, backup::BackupError> restore_staged(const Paths& paths);
  std::expected<void, backup::BackupError> swap_in(const Paths& paths);

  ConfigDirResolver config_dir_;
  WallClock clock_;
  SqlService& sql_;
  AppSqlCommands& app_sql_;
  std::span<const Migration> migrations_;
};

}  // namespace wrenmoor
