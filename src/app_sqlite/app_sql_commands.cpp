/*
 * Opens the app's SQLite database on request and runs batches of SQL statements on it, each batch
 * as one transaction that commits whole or not at all. `init` must succeed first: it builds a pool
 * and stores it in `state_`, and the other commands take a snapshot of that state and fail, or in
 * one case go ahead without a connection, while it is empty. A batch arrives as JSON, is decoded
 * to statements, then runs on the pool's single leased connection. Errors travel back as text,
 * usually prefixed with the step that failed.
 */
#include "app_sqlite/app_sql_commands.hpp"

#include <fmt/format.h>
#include <system_error>
#include <vector>

#include "app_sqlite/siphash.hpp"
#include "lib/app_config.hpp"
#include "lib/unicode_text.hpp"

namespace wrenmoor {
namespace {

// Checked before each batch: a file removed or renamed while open still takes writes, which
// would be lost with the file once it closes.
constexpr std::string_view kDatabaseFileMoved =
    "begin transaction: the database file was moved or removed while the app was running";
constexpr std::string_view kNotInitialized =
    "AppSqlite not initialized — call app_sql_init after Database.load";

std::expected<long long, std::string> read_foreign_keys(sqlite::Connection& connection) {
  auto value = connection.query_integer("PRAGMA foreign_keys");
  if (!value) return std::unexpected(fmt::format("read pragma foreign_keys: {}", value.error()));
  return *value;
}

// Keeps the refusal of transaction control tied to a scope. The destructor lifts it on every exit
// from `run_statements`, early returns included, so the COMMIT or ROLLBACK that `run_transaction`
// issues next on the same connection is not refused too. The connection must outlive this object.
class TransactionControlRefused {
 public:
  explicit TransactionControlRefused(sqlite::Connection& connection) : connection_(connection) {
    connection_.refuse_transaction_control(true);
  }
  ~TransactionControlRefused() { connection_.refuse_transaction_control(false); }
  TransactionControlRefused(const TransactionControlRefused&) = delete;
  TransactionControlRefused& operator=(const TransactionControlRefused&) = delete;

 private:
  sqlite::Connection& connection_;
};

// Stops at the first failing statement and leaves the transaction open; undoing the earlier
// statements is up to the caller. An empty list succeeds.
std::expected<void, std::string> run_statements(sqlite::Connection& connection,
                                                std::span<const SqlStatement> statements) {
  // Foreign keys need no switching on here: the pool's connection has them on from connect, and
  // inside a transaction the pragma can neither change nor be changed.
  // The page's statements run inside this command's transaction and may not end it early.
  const TransactionControlRefused refused(connection);
  for (const auto& statement : statements) {
    auto outcome = connection.execute(statement.query, statement.values);
    if (!outcome) {
      // A bind failure already says what is wrong, so it goes out without the execute prefix. The
      // match is on the message's exact opening words, so rewording that error changes this
      // result.
      const bool bind_failure = outcome.error().starts_with("unsupported bind value type: ");
      return std::unexpected(fmt::format(
          "{}{} — query: {}", bind_failure ? "" : "sql execute failed: ", outcome.error(),
          statement.query));
    }
    // A count that differs is an error even though the SQL succeeded: an UPDATE expected to touch
    // 1 row that touches 0 ends the batch and the caller rolls it all back. Without an expected
    // count, nothing is compared.
    if (statement.expected_rows_affected &&
        *statement.expected_rows_affected != static_cast<std::uint64_t>(outcome->rows_affected)) {
      return std::unexpected(fmt::format("rows_affected mismatch: expected {}, got {} — query: {}",
                                         *statement.expected_rows_affected, outcome->rows_affected,
                                         statement.query));
    }
  }
  return {};
}

}  // namespace

// The width of 16 keeps leading zeros, so a hash of 0x1a prints as fourteen zeros and then 1a.
// Changing the text, the closing byte or the rounds gives every path a new fingerprint.
std::string path_fingerprint(const std::filesystem::path& path) {
  const std::string text = path_text(path);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0xff);
  return fmt::format("{:016x}", siphash13(bytes));
}

// May be called again: state is replaced only at the very end, so a failure at any step leaves an
// earlier pool in use. Leases taken from a replaced pool stay valid, since each one shares
// ownership of its pool.
std::expected<Json, std::string> AppSqlCommands::init() {
  auto directory = config_dir_();
  if (!directory) return std::unexpected(fmt::format("app_config_dir: {}", directory.error()));
  std::error_code error;
  std::filesystem::create_directories(*directory, error);
  if (error) return std::unexpected(fmt::format("create app config dir: {}", error.message()));
  const auto path = *directory / app_config::kDatabaseFileName;
  std::string file_name = path_text(path.filename());
  if (file_name.empty()) file_name = app_config::kDatabaseFileName;

  auto pool = ConnectionPool::open({.file = path});
  if (!pool) return std::unexpected(fmt::format("sqlite connect: {}", pool.error()));
  long long value = 0;
  {
    // The inner scope returns the connection to the pool before the pool is published to other
    // callers.
    auto lease = (*pool)->acquire();
    if (!lease) return std::unexpected(fmt::format("sqlite connect: {}", lease.error()));
    if (auto pragma = (*lease)->exec_script("PRAGMA foreign_keys = ON"); !pragma) {
      return std::unexpected(fmt::format("pragma foreign_keys: {}", pragma.error()));
    }
    auto first = read_foreign_keys(**lease);
    if (!first) return std::unexpected(first.error());
    if (*first != 1)
      return std::unexpected(fmt::format("foreign_keys pragma expected 1, got {}", *first));
    auto second = read_foreign_keys(**lease);
    if (!second) return std::unexpected(second.error());
    if (*second != 1) {
      return std::unexpected(fmt::format("foreign_keys must be 1 after init, got {}", *second));
    }
    value = *second;
  }
  auto stored = state_.replace({*pool, path_fingerprint(path), file_name});
  if (!stored) return std::unexpected(stored.error());
  return value;
}

// Hands out shared ownership, so the pool outlives a later `init` that replaces it while the
// caller is still working.
std::expected<std::shared_ptr<ConnectionPool>, std::string> AppSqlCommands::initialised_pool() {
  auto value = state_.snapshot();
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(std::string(kNotInitialized));
  return (*value)->pool;
}

// The lease is held from the moved-file check to the end of the transaction, so other users of
// this pool wait for the whole batch. Success is reported as JSON null.
std::expected<Json, std::string> AppSqlCommands::run_transaction(
    std::span<const SqlStatement> statements) {
  auto pool = initialised_pool();
  if (!pool) return std::unexpected(pool.error());
  auto lease = (*pool)->acquire();
  if (!lease) return std::unexpected(fmt::format("begin transaction: {}", lease.error()));
  if ((*lease)->file_has_moved()) {
    return std::unexpected(std::string(kDatabaseFileMoved));
  }
  // IMMEDIATE takes the write lock up front, so a busy database is waited on (busy timeout)
  // instead of failing when a read transaction would have to be upgraded.
  if (auto begun = (*lease)->exec_script("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(fmt::format("begin transaction: {}", begun.error()));
  }
  if (auto done = run_statements(**lease, statements); !done) {
    (void)(*lease)->exec_script("ROLLBACK");
    return std::unexpected(done.error());
  }
  // A COMMIT can fail and leave the transaction open, for example on a deferred foreign key
  // violation. Rolling back ends it, so the lease returns a connection the pool will keep; one
  // still inside a transaction is dropped on release.
  if (auto committed = (*lease)->exec_script("COMMIT"); !committed) {
    (void)(*lease)->exec_script("ROLLBACK");
    return std::unexpected(fmt::format("commit transaction: {}", committed.error()));
  }
  return nullptr;
}

std::expected<void, std::string> AppSqlCommands::run_disconnected(
    const std::function<std::expected<void, std::string>()>& action) {
  auto value = state_.snapshot();
  if (!value) return std::unexpected(value.error());
  // Before `init` has stored a pool there is no connection to close, so the action runs directly.
  if (!*value) return action();
  return (*value)->pool->run_disconnected(action);
}

std::expected<Json, std::string> AppSqlCommands::foreign_keys() {
  auto pool = initialised_pool();
  if (!pool) return std::unexpected(pool.error());
  auto lease = (*pool)->acquire();
  if (!lease) return std::unexpected(fmt::format("read pragma foreign_keys: {}", lease.error()));
  return read_foreign_keys(**lease);
}

// Answers from the stored state without leasing the connection, so it does not wait behind a
// running batch.
std::expected<Json, std::string> AppSqlCommands::db_identity() {
  auto value = state_.snapshot();
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected("AppSqlite not initialized");
  Json identity = Json::object();
  identity["baseDirectory"] = "AppConfig";
  identity["fileName"] = (*value)->file_name;
  identity["pathFingerprint"] = (*value)->path_fingerprint;
  identity["matchesPluginConvention"] = (*value)->file_name == app_config::kDatabaseFileName;
  return identity;
}

// Binds no values: the query gets an empty parameter list. The lease lasts until the result has
// been built.
std::expected<Json, std::string> AppSqlCommands::select(std::string_view query) {
  auto pool = initialised_pool();
  if (!pool) return std::unexpected(pool.error());
  auto lease = (*pool)->acquire();
  if (!lease) return std::unexpected(lease.error());
  return (*lease)->select(query, Json::array());
}

// The handlers capture `this`, so this object must stay alive, at the same address, for as long as
// the dispatcher can call them. `select` is not registered as a command.
void AppSqlCommands::register_commands(CommandDispatcher& dispatcher) {
  dispatcher.add({"app_sql_init", CommandMode::kAsync, [this](const Json&) { return init(); }});
  // Shared by both forms of the transaction command, parsed JSON and raw text, so a decoding error
  // returns before any connection is leased.
  const auto run_decoded =
      [this](const std::expected<std::vector<SqlStatement>, std::string>& statements) {
        if (!statements) return CommandResult(std::unexpected(statements.error()));
        return run_transaction(*statements);
      };
  dispatcher.add(
      {"app_sql_run_transaction", CommandMode::kAsync,
       [run_decoded](Json args) { return run_decoded(decode_statements(std::move(args))); },
       [run_decoded](std::string_view text) { return run_decoded(read_statements(text)); }});
  dispatcher.add({"app_sql_foreign_keys", CommandMode::kAsync,
                  [this](const Json&) { return foreign_keys(); }});
  dispatcher.add(
      {"app_sql_db_identity", CommandMode::kAsync, [this](const Json&) { return db_identity(); }});
}

}  // namespace wrenmoor
