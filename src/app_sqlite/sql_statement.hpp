#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace wrenmoor {

// One element of an app_sql_run_transaction batch.
struct SqlStatement {
  std::string query;
  Json values = Json::array();
  std::optional<std::uint64_t> expected_rows_affected = std::nullopt;
};

// Decodes `statements` as the bridge does: an object {query, values, expectedRowsAffected} or an
// array of one to three elements in that order. Malformed input is refused before anything runs.
std::expected<std::vector<SqlStatement>, std::string> decode_statements(Json args);

}  // namespace wrenmoor
