/*
 * Makes a backup as bytes, and checks a backup file before it is listed or restored. Making one
 * copies the live database page by page into memory, adds a one-row manifest table to the copy and
 * serializes it, so the source is only read. Reading goes through checked_open, which tests size,
 * header and integrity, and then manifest_of, which validates the manifest row. A restore opens
 * the file for writing and, once the manifest is read, drops its table and applies the migrations.
 * Failures come back as a BackupError whose kind tells the stage that refused.
 */
#include "backup/backup_file.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "lib/app_config.hpp"
#include "lib/unicode_text.hpp"

namespace wrenmoor::backup {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// Pages copied per step; between steps the source is unlocked, so a batch waits for one step at
// most (a few milliseconds).
constexpr int kPagesPerStep = 256;
constexpr auto kPauseBetweenSteps = std::chrono::milliseconds(2);
// Bounds only the steps that find the database locked: 2500 of them with 2 ms pauses make at least
// 5 seconds of waiting before the copy gives up.
constexpr int kBusyRetries = 2500;
// The explicit length keeps the closing NUL, which is part of the 16-byte header; taken as a plain
// literal the view would end after 15 characters.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

using Json = sqlite::Json;

BackupError storage(std::string detail) {
  return {Fault::kStorage, std::move(detail)};
}

// Flooring to milliseconds is what gives the seconds exactly three decimals: 5.123456 s prints as
// 05.123Z.
std::string iso_utc(std::chrono::system_clock::time_point when) {
  return fmt::format("{:%FT%TZ}", std::chrono::floor<std::chrono::milliseconds>(when));
}

// Copies in steps of 256 pages, so 1000 pages take four steps with a pause after each of the first
// three. When another connection writes to the source between steps, SQLite starts the copy over
// by itself, so a finished copy shows one consistent state.
std::expected<void, BackupError> copy_database(sqlite::Connection& source,
                                               sqlite::Connection& target) {
  // An in-memory target cannot change its page size once the copy runs, so it takes the source's.
  auto page_size = source.query_integer("PRAGMA page_size");
  if (!page_size) return std::unexpected(storage("read page size: " + page_size.error()));
  if (auto set = target.exec_script(fmt::format("PRAGMA page_size = {}", *page_size)); !set) {
    return std::unexpected(storage("set page size: " + set.error()));
  }
  sqlite3_backup* copy = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  // SQLite records a failed start on the target connection, so the message is read from there and
  // not from the source.
  if (copy == nullptr) {
    return std::unexpected(storage(fmt::format("start copy: {}", sqlite3_errmsg(target.handle()))));
  }
  int rc = SQLITE_OK;
  // The counter moves on busy or locked steps alone, so a large database may take as many
  // successful steps as it needs.
  for (int busy = 0; busy < kBusyRetries;) {
    rc = sqlite3_backup_step(copy, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      ++busy;
    } else if (rc != SQLITE_OK) {
      break;
    }
    std::this_thread::sleep_for(kPauseBetweenSteps);
  }
  // Runs on every way out of the loop, because it releases the copy object and its hold on both
  // connections. The verdict stays with rc from the last step: anything but SQLITE_DONE, running
  // out of retries included, means the target is incomplete.
  sqlite3_backup_finish(copy);
  if (rc != SQLITE_DONE) {
    return std::unexpected(storage(fmt::format("copy the database: {}", sqlite3_errstr(rc))));
  }
  return {};
}

// Reads the version and the companies from the copy, not the live database, so the manifest
// describes exactly the data it travels with even if the source has changed since.
std::expected<void, BackupError> add_manifest(sqlite::Connection& copy, const Json& page_state,
                                              std::chrono::system_clock::time_point now) {
  // COALESCE turns the NULL that MAX gives for an empty table into 0.
  auto version = copy.query_integer("SELECT COALESCE(MAX(version), 0) FROM _wrenmoor_migrations");
  if (!version) return std::unexpected(storage("read schema version: " + version.error()));
  auto rows = copy.select("SELECT company_id, name FROM companies ORDER BY created_at, company_id",
                          Json::array());
  if (!rows) return std::unexpected(storage("read companies: " + rows.error()));
  Json companies = Json::array();
  for (const auto& row : *rows) {
    companies.push_back({{"companyId", row["company_id"]}, {"name", row["name"]}});
  }
  const std::string create = fmt::format(
      "CREATE TABLE {} (format_version INTEGER NOT NULL, schema_version INTEGER NOT NULL, "
      "app_version TEXT NOT NULL, created_at TEXT NOT NULL, companies_json TEXT NOT NULL, "
      "page_state_json TEXT)",
      kManifestTable);
  if (auto made = copy.exec_script(create); !made) {
    return std::unexpected(storage("create manifest: " + made.error()));
  }
  // The values follow the column order of the CREATE TABLE above. A null page state is passed on
  // as null; dumped, it would become the JSON text null, which manifest_of refuses because it is
  // no object.
  auto inserted =
      copy.execute(fmt::format("INSERT INTO {} VALUES ($1, $2, $3, $4, $5, $6)", kManifestTable),
                   Json::array({kFormatVersion, *version, std::string(app_config::kVersion),
                                iso_utc(now), companies.dump(),
                                page_state.is_null() ? Json(nullptr) : Json(page_state.dump())}));
  if (!inserted) return std::unexpected(storage("write manifest: " + inserted.error()));
  return {};
}

// With flags of 0 SQLite hands back a buffer of its own that the caller must free, hence the copy
// into a string before sqlite3_free.
std::expected<std::string, BackupError> serialized(sqlite::Connection& copy) {
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(copy.handle(), "main", &size, 0);
  if (bytes == nullptr) return std::unexpected(storage("serialize the copy: out of memory"));
  std::string file(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return file;
}

std::expected<std::string, BackupError> file_head(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(storage("open " + path_text(file)));
  std::string head(kSqliteHeader.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the header yields only the bytes it has, so it fails the comparison in
  // check_shape as no database and not as a read error.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// The file's size and first bytes: what tells an SQLite database from anything else.
std::expected<void, BackupError> check_shape(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::unexpected(storage("size of " + path_text(file) + ": " + error.message()));
  // Tested before the header so that an empty file gets its own kind of fault.
  if (size == 0) return std::unexpected(BackupError{Fault::kEmpty, "the file is empty"});
  auto head = file_head(file);
  if (!head) return std::unexpected(head.error());
  if (*head != kSqliteHeader) {
    return std::unexpected(
        BackupError{Fault::kNotDatabase, "the file does not start with the SQLite header"});
  }
  return {};
}

std::expected<void, BackupError> check_integrity(sqlite::Connection& connection) {
  auto rows = connection.select("PRAGMA integrity_check(20)", Json::array());
  // A check that cannot run at all counts as damage too, not as a storage fault.
  if (!rows) return std::unexpected(BackupError{Fault::kDamaged, rows.error()});
  // An intact database answers with a single row holding "ok"; otherwise there is a row per
  // finding, at most 20. The cell is taken by position, so the column's name does not matter.
  const bool ok = rows->size() == 1 && rows->front().begin().value() == "ok";
  if (!ok) {
    std::string findings;
    for (const auto& row : *rows) {
      if (!findings.empty()) findings += "; ";
      findings += row.begin().value().is_string() ? row.begin().value().get<std::string>() : "?";
    }
    return std::unexpected(BackupError{Fault::kDamaged, "integrity_check: " + findings});
  }
  return {};
}

// The problem completes a sentence: "has the unknown format 2" becomes "the manifest has the
// unknown format 2".
BackupError bad_manifest(std::string_view problem) {
  return {Fault::kBadManifest, fmt::format("the manifest {}", problem)};
}

std::expected<Json, BackupError> parsed_json(const Json& column, std::string_view name) {
  if (!column.is_string())
    return std::unexpected(bad_manifest(fmt::format("{} is not text", name)));
  // The last argument turns exceptions off, so bad text comes back as a discarded value that is
  // tested next.
  Json value = Json::parse(column.get<std::string>(), nullptr, false);
  if (value.is_discarded()) {
    return std::unexpected(bad_manifest(fmt::format("{} is not JSON", name)));
  }
  return value;
}

std::expected<Manifest, BackupError> manifest_of(sqlite::Connection& connection) {
  auto tables = connection.select("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = $1",
                                  Json::array({std::string(kManifestTable)}));
  if (!tables) return std::unexpected(BackupError{Fault::kDamaged, tables.error()});
  if (tables->empty()) {
    return std::unexpected(
        BackupError{Fault::kNoManifest, fmt::format("no {} table", kManifestTable)});
  }
  // Selecting every column lets a missing one show up in the checks below, with a message of its
  // own, instead of as an SQL error.
  auto rows = connection.select(fmt::format("SELECT * FROM {}", kManifestTable), Json::array());
  if (!rows) return std::unexpected(bad_manifest("cannot be read: " + rows.error()));
  if (rows->size() != 1) return std::unexpected(bad_manifest("must hold exactly one row"));
  const Json& row = rows->front();
  const auto integer = [&](const char* name) {
    return row.contains(name) && row[name].is_number_integer();
  };
  const auto text = [&](const char* name) { return row.contains(name) && row[name].is_string(); };
  // The two JSON columns are only checked for presence here: parsed_json tests their type, and
  // page_state_json may be null.
  if (!integer("format_version") || !integer("schema_version") || !text("app_version") ||
      !text("created_at") || !row.contains("companies_json") || !row.contains("page_state_json")) {
    return std::unexpected(bad_manifest("lacks a column or holds one of the wrong type"));
  }
  Manifest manifest;
  manifest.format_version = row["format_version"].get<int>();
  if (manifest.format_version != kFormatVersion) {
    return std::unexpected(
        bad_manifest(fmt::format("has the unknown format {}", manifest.format_version)));
  }
  manifest.schema_version = row["schema_version"].get<int>();
  manifest.app_version = row["app_version"].get<std::string>();
  manifest.created_at = row["created_at"].get<std::string>();
  auto companies = parsed_json(row["companies_json"], "companies_json");
  if (!companies) return std::unexpected(companies.error());
  // Only the outer list is checked, not its entries, so whoever reads a company must test for the
  // name first.
  if (!companies->is_array()) return std::unexpected(bad_manifest("companies_json is no list"));
  manifest.companies = std::move(*companies);
  if (!row["page_state_json"].is_null()) {
    auto state = parsed_json(row["page_state_json"], "page_state_json");
    if (!state) return std::unexpected(state.error());
    // An empty object passes; a number or a nested object among the values does not.
    const bool texts = state->is_object() && std::ranges::all_of(*state, [](const Json& value) {
                         return value.is_string();
                       });
    if (!texts) return std::unexpected(bad_manifest("page_state_json is no object of texts"));
    manifest.page_state = std::move(*state);
  }
  return manifest;
}

// Both readers come through here, so no manifest is read from a file that failed the shape or
// integrity check. The caller owns the connection and keeps the file open for as long as it holds
// it.
std::expected<std::unique_ptr<sqlite::Connection>, BackupError> checked_open(
    const std::filesystem::path& file, bool read_only) {
  if (auto shape = check_shape(file); !shape) return std::unexpected(shape.error());
  auto connection = read_only ? sqlite::Connection::open_read_only(file, kBusyTimeoutMs)
                              : sqlite::Connection::open(file, kBusyTimeoutMs);
  if (!connection) return std::unexpected(BackupError{Fault::kNotDatabase, connection.error()});
  // Whatever schema the file brings, its views and triggers may not call functions with side
  // effects.
  if (auto trusted = (*connection)->exec_script("PRAGMA trusted_schema = OFF"); !trusted) {
    return std::unexpected(storage("pragma trusted_schema: " + trusted.error()));
  }
  if (auto intact = check_integrity(**connection); !intact) return std::unexpected(intact.error());
  return std::move(*connection);
}

}  // namespace

// The copy lives in memory and is then serialized into a second buffer, so the peak need is about
// twice the size of the database.
std::expected<std::string, BackupError> make_backup(const std::filesystem::path& database,
                                                    const Json& page_state,
                                                    std::chrono::system_clock::time_point now) {
  auto source = sqlite::Connection::open_read_only(database, kBusyTimeoutMs);
  if (!source) return std::unexpected(storage("open the database: " + source.error()));
  auto copy = sqlite::Connection::open(":memory:", kBusyTimeoutMs);
  if (!copy) return std::unexpected(storage("open the copy: " + copy.error()));
  if (auto copied = copy_database(**source, **copy); !copied)
    return std::unexpected(copied.error());
  // The manifest needs nothing but the copy, so the live database is let go as soon as its pages
  // are over.
  source->reset();
  if (auto added = add_manifest(**copy, page_state, now); !added) {
    return std::unexpected(added.error());
  }
  return serialized(**copy);
}

// Although it only reads, it still runs the integrity check, so the cost grows with the size of
// the file.
std::expected<Manifest, BackupError> read_manifest(const std::filesystem::path& file) {
  auto connection = checked_open(file, true);
  if (!connection) return std::unexpected(connection.error());
  return manifest_of(**connection);
}

std::expected<Manifest, BackupError> ready_for_restore(const std::filesystem::path& file,
                                                       std::span<const Migration> migrations) {
  auto connection = checked_open(file, false);
  if (!connection) return std::unexpected(connection.error());
  auto manifest = manifest_of(**connection);
  if (!manifest) return std::unexpected(manifest.error());
  // The last migration is taken as the highest, so the list must be in ascending order. With
  // migrations up to 12, a backup at 13 is refused, while one at 9 goes on to apply_migrations.
  const int known = migrations.empty() ? 0 : migrations.back().version;
  if (manifest->schema_version > known) {
    return std::unexpected(
        BackupError{Fault::kNewerSchema,
                    fmt::format("the backup has schema version {}, this app knows up to {}",
                                manifest->schema_version, known)});
  }
  // The manifest is already in memory. Left in place, the table would go live, and the next
  // make_backup would copy it and fail to create its own under the same name.
  if (auto dropped = (*connection)->exec_script(fmt::format("DROP TABLE {}", kManifestTable));
      !dropped) {
    return std::unexpected(storage("remove the manifest: " + dropped.error()));
  }
  // The connection closes when this function returns, so the caller can then move the file.
  if (auto migrated = apply_migrations(**connection, migrations); !migrated) {
    return std::unexpected(BackupError{Fault::kForeignSchema, migrated.error()});
  }
  return manifest;
}

}  // namespace wrenmoor::backup
