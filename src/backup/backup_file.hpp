#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "backup/backup_error.hpp"
#include "sql_service/migration.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor::backup {

// A backup is an SQLite database: a copy of the company's database plus one table holding the
// manifest.
inline constexpr int kFormatVersion = 1;
inline constexpr std::string_view kManifestTable = "wrenmoor_backup_manifest";

struct Manifest {
  int format_version = kFormatVersion;
  int schema_version = 0;
  std::string app_version;
  // UTC, in the page's ISO form with milliseconds.
  std::string created_at;
  // [{companyId, name}]
  sqlite::Json companies = sqlite::Json::array();
  // The page-storage entries saved with the backup, as an object of texts; null when none were
  // (the daily snapshots, which the host makes on its own).
  sqlite::Json page_state;
};

// The bytes of a backup of the live database at `database`, read through a connection of its
// own in small steps, so writers are held up for a moment at most and nothing is written there.
std::expected<std::string, BackupError> make_backup(const std::filesystem::path& database,
                                                    const sqlite::Json& page_state,
                                                    std::chrono::system_clock::time_point now);

// Checks the candidate `file` and readies it, in place, to become the live database: its
// manifest table is taken out and the migrations it lacks are applied. Whatever fails, the file
// is the caller's to throw away.
std::expected<Manifest, BackupError> ready_for_restore(const std::filesystem::path& file,
                                                       std::span<const Migration> migrations);

// Reads the manifest only (for listing); no change to the file.
std::expected<Manifest, BackupError> read_manifest(const std::filesystem::path& file);

}  // namespace wrenmoor::backup
