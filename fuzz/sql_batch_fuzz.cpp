// A guarded batch as the bridge reads it from the text, run inside a transaction of the harness's
// own on an in-memory database: a value that cannot be bound is refused by name, a scalar reads
// back as it was bound, and no statement of the batch can end the transaction around it. Only
// statements from a fixed list run (the fuzzer finds them from the seeds); SQL text itself is
// SQLite's to read, and an arbitrary statement could write files.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_sqlite/sql_statement.hpp"
#include "fuzz_check.hpp"
#include "lib/command_args.hpp"
#include "sqlite/sqlite_db.hpp"

namespace {

constexpr std::array<std::string_view, 4> kRunnable = {"INSERT INTO t VALUES ($1)", "DELETE FROM t",
                                                       "UPDATE t SET a = $1", "SELECT $1 AS v"};
constexpr std::array<std::string_view, 5> kTransactionControl = {"BEGIN", "COMMIT", "ROLLBACK",
                                                                 "SAVEPOINT s", "RELEASE s"};

bool is_one_of(std::string_view query, const auto& list) {
  for (const auto candidate : list) {
    if (query == candidate) return true;
  }
  return false;
}

bool holds_array_or_object(const std::vector<wrenmoor::sqlite::BindValue>& values) {
  return std::ranges::any_of(
      values, [](const auto& value) { return std::holds_alternative<wrenmoor::Json>(value); });
}

// Whether SQLite gives back the scalar that was bound.
bool reads_back(const wrenmoor::Json& read, const wrenmoor::sqlite::BindValue& bound) {
  if (const auto* integer = std::get_if<std::int64_t>(&bound)) {
    return read.is_number_integer() && read.get<std::int64_t>() == *integer;
  }
  if (const auto* real = std::get_if<double>(&bound)) {
    return read.is_number() && read.get<double>() == *real;
  }
  if (const auto* text = std::get_if<std::string>(&bound)) return read == *text;
  return read.is_null();
}

wrenmoor::sqlite::Connection& connection() {
  static auto opened = [] {
    auto db = wrenmoor::sqlite::Connection::open(":memory:", 0);
    if (!db || !(*db)->exec_script("CREATE TABLE t (a)")) std::abort();
    return std::move(*db);
  }();
  return *opened;
}

// The statements read straight from the text are those that building the arguments' tree and
// decoding it gives, and a text is refused by both with the same words.
void check_read_as_the_tree_decodes(
    std::string_view text,
    const std::expected<std::vector<wrenmoor::SqlStatement>, std::string>& read) {
  const auto tree = [&]() -> std::expected<std::vector<wrenmoor::SqlStatement>, std::string> {
    auto args = wrenmoor::parse_arguments(text);
    if (!args) return std::unexpected(std::move(args.error()));
    return wrenmoor::decode_statements(std::move(*args));
  }();
  FUZZ_CHECK(read.has_value() == tree.has_value());
  if (!read) {
    FUZZ_CHECK(read.error() == tree.error());
    return;
  }
  FUZZ_CHECK(read->size() == tree->size());
  for (std::size_t i = 0; i < read->size(); ++i) {
    FUZZ_CHECK((*read)[i].query == (*tree)[i].query);
    FUZZ_CHECK((*read)[i].expected_rows_affected == (*tree)[i].expected_rows_affected);
    FUZZ_CHECK((*read)[i].values == (*tree)[i].values);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto statements = wrenmoor::read_statements(text);
  check_read_as_the_tree_decodes(text, statements);
  if (!statements) {
    FUZZ_CHECK(statements.error().starts_with("invalid args"));
    return 0;
  }
  auto& db = connection();
  FUZZ_CHECK(db.exec_script("BEGIN"));
  db.refuse_transaction_control(true);
  for (const auto& statement : *statements) {
    const bool control = is_one_of(statement.query, kTransactionControl);
    if (!control && !is_one_of(statement.query, kRunnable)) continue;
    const auto outcome = db.execute(statement.query, statement.values);
    if (control) FUZZ_CHECK(!outcome);
    if (holds_array_or_object(statement.values) && statement.values.size() == 1) {
      FUZZ_CHECK(!outcome && outcome.error().starts_with("unsupported bind value type: "));
    }
    if (outcome && statement.query.starts_with("INSERT")) {
      const auto rows =
          db.select("SELECT a FROM t WHERE rowid = last_insert_rowid()", wrenmoor::Json::array());
      FUZZ_CHECK(rows && rows->size() == 1 && reads_back((*rows)[0]["a"], statement.values[0]));
    }
    FUZZ_CHECK(sqlite3_get_autocommit(db.handle()) == 0);
  }
  db.refuse_transaction_control(false);
  FUZZ_CHECK(db.exec_script("ROLLBACK"));
  return 0;
}
