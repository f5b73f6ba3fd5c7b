#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor {

// One element of an app_sql_run_transaction batch.
struct SqlStatement {
  std::string query;
  std::vector<sqlite::BindValue> values;
  std::optional<std::uint64_t> expected_rows_affected = std::nullopt;
};

// Decodes `statements` as the bridge does: an object {query, values, expectedRowsAffected} or an
// array of one to three elements in that order. Malformed input is refused before anything runs.
std::expected<std::vector<SqlStatement>, std::string> decode_statements(Json args);

// The same from the arguments' JSON text, in one pass and without building the arguments' tree:
// what parse_arguments followed by decode_statements gives, refusals and their texts included.
std::expected<std::vector<SqlStatement>, std::string> read_statements(std::string_view args_text);

}  // namespace wrenmoor
