#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "sql_service/migration.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor::testing {

// Adds a company row as the page would.
void found_company(sqlite::Connection& connection, std::string_view name);

// The bytes of a backup of a database made in `folder` with `migrations` applied and one company
// named `company`; `page_state` goes into its manifest.
std::string backup_of_company(const std::filesystem::path& folder, std::string_view company,
                              std::span<const Migration> migrations,
                              const sqlite::Json& page_state = nullptr);

// The names in `companies`, ordered, as one text: "Alpha,Beta".
std::string company_names(sqlite::Connection& connection);

std::string file_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace wrenmoor::testing
