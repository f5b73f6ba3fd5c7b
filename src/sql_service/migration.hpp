#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "lib/embedded_file.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor {

struct Migration {
  int version;
  std::string description;
  std::string sql;
};

// The schema migrations shipped in the executable, in ascending version order.
const std::vector<Migration>& app_migrations();

// Parses embedded files named "<version>_<description>.sql".
std::expected<std::vector<Migration>, std::string> migrations_from_files(
    std::span<const EmbeddedFile> files);

// Verifies what was applied before and applies every pending version, each in one transaction
// together with its bookkeeping row. Refuses a database whose history does not match `migrations`.
std::expected<void, std::string> apply_migrations(sqlite::Connection& connection,
                                                  std::span<const Migration> migrations);

}  // namespace wrenmoor
