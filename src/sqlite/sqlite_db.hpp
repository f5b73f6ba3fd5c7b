#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace wrenmoor::sqlite {

using Json = nlohmann::ordered_json;

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A placeholder's value with its binding decided when it was read: NULL, INTEGER, REAL or TEXT.
// An array or object, kept as JSON, cannot be bound: its statement fails, naming it.
using BindValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Json>;

// How a JSON value binds: true and false as 1 and 0, an integer above the signed 64-bit range as
// REAL. Takes a string over.
BindValue bind_value_of(Json value);

struct ExecuteOutcome {
  long long rows_affected;
  long long last_insert_id;
};

// One SQLite connection with a bounded cache of prepared statements.
class Connection {
 public:
  static std::expected<std::unique_ptr<Connection>, std::string> open(
      const std::filesystem::path& file, int busy_timeout_ms, std::size_t statement_cache = 100);
  // Never creates the file and never writes to it.
  static std::expected<std::unique_ptr<Connection>, std::string> open_read_only(
      const std::filesystem::path& file, int busy_timeout_ms);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  // While set, statements that begin, end or nest a transaction (BEGIN, COMMIT, END, ROLLBACK,
  // SAVEPOINT, RELEASE) are refused when compiled: a caller running a batch in its own
  // transaction must not have it committed, or cut short, halfway.
  void refuse_transaction_control(bool refuse) { refuse_transaction_control_ = refuse; }

  // Whether the file was renamed, moved or removed since it was opened. Writes would then go to a
  // file nobody reads again, and SQLite does not refuse them.
  bool file_has_moved() const;

  // Runs SQL text that may hold several statements and takes no values.
  std::expected<void, std::string> exec_script(std::string_view sql);

  // Runs one statement with `values` bound to its `$1…$n` placeholders. An array or object among
  // the values is refused with "unsupported bind value type: <compact JSON>".
  std::expected<ExecuteOutcome, std::string> execute(std::string_view query, const Json& values);
  std::expected<ExecuteOutcome, std::string> execute(std::string_view query,
                                                     std::span<const BindValue> values);
  std::expected<Json, std::string> select(std::string_view query, const Json& values);
  std::expected<long long, std::string> query_integer(std::string_view query);

 private:
  explicit Connection(sqlite3* db, std::size_t statement_cache)
      : db_(db), cache_capacity_(statement_cache) {}
  static std::expected<std::unique_ptr<Connection>, std::string> open_with(
      const std::filesystem::path& file, int flags, int busy_timeout_ms,
      std::size_t statement_cache);

  static int authorize(void* self, int action, const char* first, const char*, const char*,
                       const char*);
  // The database's error text, or why the authorizer refused the statement.
  std::string failure_text();

  struct Prepared {
    StatementPtr statement;
    // For each placeholder, the place of its value among the values given.
    std::vector<std::size_t> positions;
    std::list<std::string>::iterator order;
  };
  // A prepared statement from the cache, reset and with its bindings cleared.
  std::expected<const Prepared*, std::string> prepare(std::string_view query);
  // `prepare` with `values` (JSON or bind values) checked first and then bound.
  template <typename Values>
  std::expected<sqlite3_stmt*, std::string> prepare_bound(std::string_view query,
                                                          const Values& values);
  // Steps a bound statement to its end; the rows it changed.
  std::expected<ExecuteOutcome, std::string> run_to_end(sqlite3_stmt* statement);

  sqlite3* db_;
  bool refuse_transaction_control_ = false;
  std::string refusal_;
  std::size_t cache_capacity_;
  std::list<std::string> cache_order_;  // most recently used first
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> cache_;
};

}  // namespace wrenmoor::sqlite
