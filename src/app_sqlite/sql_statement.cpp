#include "app_sqlite/sql_statement.hpp"

#include <fmt/format.h>
#include <cmath>

#include "lib/command_args.hpp"

namespace wrenmoor {
namespace {

constexpr std::string_view kCommand = "app_sql_run_transaction";

std::string refuse(std::size_t index, std::string_view problem) {
  return invalid_arg(kCommand, "statements", fmt::format("element {}: {}", index, problem));
}

std::expected<std::optional<std::uint64_t>, std::string> decode_expected(const Json& value,
                                                                         std::size_t index) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (number >= 0 && std::trunc(number) == number && number < 9.2e18) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::unexpected(
      refuse(index, "expectedRowsAffected must be a non-negative integer or null"));
}

std::expected<SqlStatement, std::string> decode_one(Json& element, std::size_t index) {
  Json* query = nullptr;
  Json* values = nullptr;
  Json* expected = nullptr;
  if (element.is_object()) {
    const auto field = [&](const char* key) -> Json* {
      const auto it = element.find(key);
      return it == element.end() ? nullptr : &*it;
    };
    query = field("query");
    values = field("values");
    expected = field("expectedRowsAffected");
  } else if (element.is_array() && !element.empty() && element.size() <= 3) {
    query = &element[0];
    if (element.size() > 1) values = &element[1];
    if (element.size() > 2) expected = &element[2];
  } else {
    return std::unexpected(
        refuse(index, "expected an object or an array of one to three elements"));
  }
  if (query == nullptr || !query->is_string())
    return std::unexpected(refuse(index, "query must be a string"));
  // Built whole from what it takes over: an empty values array is made only when none is given.
  Json taken_values;
  if (values != nullptr && !values->is_null()) {
    if (!values->is_array()) return std::unexpected(refuse(index, "values must be an array"));
    taken_values = std::move(*values);
  } else {
    taken_values = Json::array();
  }
  std::optional<std::uint64_t> count;
  if (expected != nullptr) {
    auto decoded = decode_expected(*expected, index);
    if (!decoded) return std::unexpected(decoded.error());
    count = *decoded;
  }
  return SqlStatement{.query = std::move(query->get_ref<std::string&>()),
                      .values = std::move(taken_values),
                      .expected_rows_affected = count};
}

}  // namespace

std::expected<std::vector<SqlStatement>, std::string> decode_statements(Json args) {
  auto list = array_arg(args, kCommand, "statements");
  if (!list) return std::unexpected(list.error());
  // The arguments are this call's own, so query texts and values move out of them uncopied.
  Json& elements = args["statements"];
  std::vector<SqlStatement> statements;
  statements.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto statement = decode_one(elements[i], i);
    if (!statement) return std::unexpected(statement.error());
    statements.push_back(std::move(*statement));
  }
  return statements;
}

}  // namespace wrenmoor
