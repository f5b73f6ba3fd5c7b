/*
 * Builds real database and backup files for the host tests and reads them back for comparison. A
 * backup comes from a migrated database with a company added, whose connection is closed before
 * the file is packed. Failures are thrown as std::runtime_error, so a broken setup ends the test
 * instead of handing on bad data.
 */
#include "host/backup_support.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "backup/backup_file.hpp"

namespace wrenmoor::testing {

void found_company(sqlite::Connection& connection, std::string_view name) {
  auto inserted = connection.execute(
      "INSERT INTO companies (company_id, name, owner_display_name, created_at, updated_at) "
      "VALUES ($1, $2, 'Owner', '2027-01-01T00:00:00.000Z', '2027-01-01T00:00:00.000Z')",
      sqlite::Json::array({"cmp_" + std::string(name), std::string(name)}));
  if (!inserted) throw std::runtime_error(inserted.error());
}

std::string backup_of_company(const std::filesystem::path& folder, std::string_view company,
                              std::span<const Migration> migrations,
                              const sqlite::Json& page_state) {
  std::filesystem::create_directories(folder);
  const auto file = folder / (std::string(company) + ".db");
  {
    // The block closes this connection before make_backup reads the database by its path.
    auto connection = sqlite::Connection::open(file, 5000);
    if (!connection) throw std::runtime_error(connection.error());
    // The caller decides how far the schema goes: a prefix of the migrations gives a backup of an
    // older version.
    if (auto migrated = apply_migrations(**connection, migrations); !migrated) {
      throw std::runtime_error(migrated.error());
    }
    found_company(**connection, company);
  }
  auto bytes = backup::make_backup(file, page_state, std::chrono::system_clock::now());
  if (!bytes) throw std::runtime_error(bytes.error().detail);
  return *bytes;
}

std::string company_names(sqlite::Connection& connection) {
  // The inner ORDER BY sets the order of the joined names. An aggregate without GROUP BY yields
  // one row even for an empty table, so front() has a row, whose NULL becomes an empty text.
  auto rows = connection.select(
      "SELECT group_concat(name, ',') AS names FROM "
      "(SELECT name FROM companies ORDER BY name)",
      sqlite::Json::array());
  if (!rows) throw std::runtime_error(rows.error());
  const auto& names = rows->front()["names"];
  return names.is_null() ? "" : names.get<std::string>();
}

std::string file_bytes(const std::filesystem::path& file) {
  // Binary mode keeps Windows from translating line ends inside a database.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace wrenmoor::testing
