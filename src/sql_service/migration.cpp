/*
 * Brings a SQLite database up to the schema this build expects. Embedded SQL files are parsed by
 * name into a list sorted by version, which is kept for the life of the process. Applying that
 * list first refuses versions that do not ascend, then creates the bookkeeping table and checks
 * each recorded version against the list. Versions without a record then run in ascending order,
 * each in its own write transaction together with the row that records it. A failure therefore
 * leaves earlier migrations committed, and the next call resumes at the one that failed.
 */
#include "sql_service/migration.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "lib/crypto.hpp"

namespace wrenmoor {

std::span<const EmbeddedFile> embedded_migration_files();

namespace {

// Runs on every call, hence IF NOT EXISTS. The primary key allows one row per version.
constexpr std::string_view kBookkeeping = R"(CREATE TABLE IF NOT EXISTS _wrenmoor_migrations (
  version INTEGER PRIMARY KEY,
  description TEXT NOT NULL,
  installed_on TEXT NOT NULL,
  success INTEGER NOT NULL,
  checksum TEXT NOT NULL,
  execution_time_ms INTEGER NOT NULL
))";

// Covers the exact bytes, so even a changed space or line ending in an applied migration makes
// verify_history refuse the database.
std::expected<std::string, std::string> checksum(std::string_view text) {
  auto hex = crypto::sha384_hex(text);
  if (!hex) return std::unexpected("checksum of a migration: " + hex.error());
  return hex;
}

std::string now_utc() {
  return fmt::format(
      "{:%FT%TZ}", std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

// A repeated version would be skipped as already applied, so its text would never run.
std::expected<void, std::string> verify_ascending(std::span<const Migration> migrations) {
  // Starts at 1, so an empty or single-entry list passes. Versions 1, 2, 2 fail at index 2,
  // because 2 <= 2.
  for (std::size_t i = 1; i < migrations.size(); ++i) {
    if (migrations[i].version <= migrations[i - 1].version) {
      return std::unexpected(
          fmt::format("migration {} ({}) follows migration {}: versions must ascend",
                      migrations[i].version, migrations[i].description, migrations[i - 1].version));
    }
  }
  return {};
}

// Gives the versions the file records as applied, once each is known to this build unchanged.
std::expected<std::vector<long long>, std::string> verify_history(
    sqlite::Connection& connection, std::span<const Migration> migrations) {
  auto applied = connection.select(
      "SELECT version, success, checksum FROM _wrenmoor_migrations ORDER BY version",
      sqlite::Json::array());
  if (!applied) return std::unexpected(applied.error());
  std::vector<long long> versions;
  for (const auto& row : *applied) {
    const auto version = row["version"].get<long long>();
    versions.push_back(version);
    // Compared as JSON: a hand-edited row of another type is refused, not a crash.
    if (row["success"] != 1) {
      return std::unexpected(
          fmt::format("migration {} was previously applied but failed", version));
    }
    // A database already migrated by a build with more migrations stops here instead of being used
    // with a schema this build does not know.
    const auto known = std::ranges::find(migrations, version, &Migration::version);
    if (known == migrations.end()) {
      return std::unexpected(fmt::format(
          "migration {} was previously applied but is missing from this build", version));
    }
    const auto expected_checksum = checksum(known->sql);
    if (!expected_checksum) return std::unexpected(expected_checksum.error());
    if (row["checksum"] != *expected_checksum) {
      return std::unexpected(
          fmt::format("migration {} was previously applied but has been modified", version));
    }
  }
  return versions;
}

std::expected<bool, std::string> is_applied(sqlite::Connection& connection, int version) {
  auto rows = connection.select("SELECT 1 FROM _wrenmoor_migrations WHERE version = $1",
                                sqlite::Json::array({version}));
  if (!rows) return std::unexpected(rows.error());
  return !rows->empty();
}

// Whether the version is pending is decided under the write lock, so two processes opening the
// same file at once cannot both apply it.
std::expected<void, std::string> apply_if_pending(sqlite::Connection& connection,
                                                  const Migration& migration) {
  // Taken before BEGIN, so the recorded time includes any wait for the write lock.
  const auto started = std::chrono::steady_clock::now();
  // A failure here returns directly: no transaction is open yet, so there is nothing to roll back.
  if (auto begun = connection.exec_script("BEGIN IMMEDIATE"); !begun) return begun;
  // A lambda, so that every early return inside the transaction reaches the single ROLLBACK below.
  const auto run = [&]() -> std::expected<void, std::string> {
    auto applied = is_applied(connection, migration.version);
    if (!applied) return std::unexpected(applied.error());
    // Another process applied it first; the COMMIT only ends the transaction and releases the
    // lock.
    if (*applied) return connection.exec_script("COMMIT");
    // The script runs inside the open transaction, so it must not contain its own BEGIN or COMMIT:
    // a COMMIT would make its changes permanent before the row below is written.
    if (auto executed = connection.exec_script(migration.sql); !executed) return executed;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const auto recorded_checksum = checksum(migration.sql);
    if (!recorded_checksum) return std::unexpected(recorded_checksum.error());
    auto recorded = connection.execute(
        "INSERT INTO _wrenmoor_migrations (version, description, installed_on, success, checksum, "
        "execution_time_ms) VALUES ($1, $2, $3, 1, $4, $5)",
        sqlite::Json::array({migration.version, migration.description, now_utc(),
                             *recorded_checksum, elapsed.count()}));
    if (!recorded) return std::unexpected(recorded.error());
    return connection.exec_script("COMMIT");
  };
  auto result = run();
  if (!result) {
    (void)connection.exec_script("ROLLBACK");
    return std::unexpected(fmt::format("migration {} ({}) failed: {}", migration.version,
                                       migration.description, result.error()));
  }
  return {};
}

}  // namespace

std::expected<std::vector<Migration>, std::string> migrations_from_files(
    std::span<const EmbeddedFile> files) {
  std::vector<Migration> migrations;
  for (const auto& file : files) {
    std::string_view name = file.path;
    name = name.substr(name.find_last_of('/') + 1);
    const auto underscore = name.find('_');
    const auto digits = name.substr(0, underscore);
    int version = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), version);
    // Parsing stops at the first non-digit, so "12a_x.sql" yields 12 but is refused because `end`
    // is not the end of the digits.
    if (underscore == std::string_view::npos || error != std::errc() ||
        end != digits.data() + digits.size() || !name.ends_with(".sql")) {
      return std::unexpected(
          fmt::format("migration file name {} is not <version>_<name>.sql", name));
    }
    // The 5 counts the underscore and ".sql": "0003_add_runs.sql" has 17 characters with the
    // underscore at 4, so 17 - 4 - 5 = 8 characters remain, "add_runs".
    migrations.push_back(
        {version, std::string(name.substr(underscore + 1, name.size() - underscore - 5)),
         std::string(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size())});
  }
  // Sorts by number, so 10 follows 2 whatever the file order. Duplicates end up adjacent, where
  // verify_ascending finds them.
  std::ranges::sort(migrations, {}, &Migration::version);
  return migrations;
}

const std::vector<Migration>& app_migrations() {
  static const std::vector<Migration> migrations = [] {
    auto parsed = migrations_from_files(embedded_migration_files());
    if (!parsed) throw std::logic_error(parsed.error());
    return std::move(*parsed);
  }();
  return migrations;
}

std::expected<void, std::string> apply_migrations(sqlite::Connection& connection,
                                                  std::span<const Migration> migrations) {
  if (auto ascending = verify_ascending(migrations); !ascending) return ascending;
  if (auto created = connection.exec_script(kBookkeeping); !created) return created;
  auto applied = verify_history(connection, migrations);
  if (!applied) return std::unexpected(applied.error());
  // An up-to-date file is settled by that one read; only a version it lacks takes the write lock,
  // under which it is looked for again in case another process applied it meanwhile.
  for (const auto& migration : migrations) {
    // Looks for each version rather than comparing with the highest: with 1 and 3 recorded, a
    // listed 2 still runs, after 3.
    if (std::ranges::find(*applied, migration.version) != applied->end()) continue;
    if (auto done = apply_if_pending(connection, migration); !done) return done;
  }
  return {};
}

}  // namespace wrenmoor
