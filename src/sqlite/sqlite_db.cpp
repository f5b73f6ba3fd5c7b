/*
 * Compiles, caches and runs SQL statements on one SQLite connection, binding JSON or already
 * decided values and returning rows as JSON, or counts. A query with values goes through
 * prepare_bound, which refuses unbindable values, takes the statement from the cache or compiles
 * it, and binds. The caller then steps the statement and resets it before returning, so that no
 * cached statement is left active. An authorizer callback can refuse a statement and leaves the
 * reason in refusal_, which failure_text prefers to SQLite's message. A connection must not be
 * used by two threads at once.
 */
#include "sqlite/sqlite_db.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/unicode_text.hpp"

namespace wrenmoor::sqlite {
namespace {

std::string unsupported_value(const Json& value) {
  return fmt::format("unsupported bind value type: {}", value.dump());
}

std::expected<void, std::string> bound(int rc, int index) {
  if (rc != SQLITE_OK) {
    return std::unexpected(fmt::format("bind parameter {}: {}", index, sqlite3_errstr(rc)));
  }
  return {};
}

// The values outlive the statement's run, and every run binds afresh.
std::expected<void, std::string> bind_text(sqlite3_stmt* statement, int index,
                                           const std::string& text) {
  // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay
  // unchanged in memory until the statement has been stepped.
  return bound(
      sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8),
      index);
}

std::expected<void, std::string> bind_one(sqlite3_stmt* statement, int index,
                                          const BindValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return bound(sqlite3_bind_int64(statement, index, *integer), index);
  }
  if (const auto* text = std::get_if<std::string>(&value))
    return bind_text(statement, index, *text);
  if (const auto* real = std::get_if<double>(&value)) {
    return bound(sqlite3_bind_double(statement, index, *real), index);
  }
  if (const auto* unbindable = std::get_if<Json>(&value)) {
    return std::unexpected(unsupported_value(*unbindable));
  }
  return bound(sqlite3_bind_null(statement, index), index);
}

std::expected<void, std::string> bind_one(sqlite3_stmt* statement, int index, const Json& value) {
  // Text is bound where it lies; any other value binds as bind_value_of decides.
  if (value.is_string()) return bind_text(statement, index, value.get_ref<const std::string&>());
  // The BindValue made here dies at the end of this line. That is harmless only because strings,
  // which are bound by pointer, have already returned above.
  return bind_one(statement, index, bind_value_of(value));
}

const Json* first_unbindable(const Json& values) {
  const auto it = std::ranges::find_if(values, &Json::is_structured);
  return it == values.end() ? nullptr : &*it;
}

const Json* first_unbindable(std::span<const BindValue> values) {
  for (const auto& value : values) {
    if (const auto* unbindable = std::get_if<Json>(&value)) return unbindable;
  }
  return nullptr;
}

// Position in `values` for a placeholder: `$n` names the n-th value, `?` takes the next one.
std::expected<std::size_t, std::string> value_position(sqlite3_stmt* statement, int index) {
  const char* name = sqlite3_bind_parameter_name(statement, index);
  // A bare `?` has no name. SQLite numbers parameters from 1 and values count from 0, so in "a = ?
  // AND b = ?" the two take positions 0 and 1.
  if (name == nullptr) return static_cast<std::size_t>(index - 1);
  const std::string_view text(name);
  std::size_t number = 0;
  if (text.size() > 1 && text[0] == '$') {
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), number);
    // The whole rest of the name must be a number of at least 1: "$2" gives position 1, while
    // "$0", "$2a" and ":id" are refused. Without the test for 0 the subtraction would wrap around.
    if (error == std::errc() && end == text.data() + text.size() && number > 0) return number - 1;
  }
  return std::unexpected(fmt::format("unsupported placeholder {}: use $1…$n", text));
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
      // The length comes from SQLite, so text holding a null character is not cut short there.
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                         sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      // A blob becomes an array of its byte values: the bytes 1, 2 and 255 read as [1,2,255], and
      // an empty blob as [].
      return Json::array_t(bytes, bytes + sqlite3_column_bytes(statement, column));
    }
    default:
      return nullptr;
  }
}

// Where each placeholder's value sits in `values`, worked out once per prepared statement.
std::expected<std::vector<std::size_t>, std::string> value_positions(sqlite3_stmt* statement) {
  // SQLite gives a repeated name a single parameter, so "$1" written twice counts once and is
  // bound once.
  const int count = sqlite3_bind_parameter_count(statement);
  std::vector<std::size_t> positions;
  positions.reserve(static_cast<std::size_t>(count));
  for (int index = 1; index <= count; ++index) {
    auto position = value_position(statement, index);
    if (!position) return std::unexpected(position.error());
    positions.push_back(*position);
  }
  return positions;
}

// Binds `values` to the placeholders at `positions`; every value must have its placeholder.
template <typename Values>
std::expected<void, std::string> bind_values(sqlite3_stmt* statement,
                                             const std::vector<std::size_t>& positions,
                                             const Values& values) {
  const std::size_t count = positions.size();
  std::size_t highest = 0;
  for (std::size_t slot = 0; slot < count; ++slot) {
    const std::size_t position = positions[slot];
    const int index = static_cast<int>(slot) + 1;
    if (position >= values.size()) {
      return std::unexpected(fmt::format("missing value for placeholder {} of {}: {} values given",
                                         index, count, values.size()));
    }
    // The largest number of values that the placeholders reach. With "$2, $1" the positions are 1
    // and 0 and this ends at 2; a lone "$1" given two values ends at 1, and the call is refused
    // below.
    highest = std::max(highest, position + 1);
    if (auto bound = bind_one(statement, index, values[position]); !bound) return bound;
  }
  if (highest < values.size()) {
    return std::unexpected(
        fmt::format("{} values given for {} placeholders", values.size(), highest));
  }
  return {};
}

}  // namespace

BindValue bind_value_of(Json value) {
  switch (value.type()) {
    case Json::value_t::null:
      return nullptr;
    case Json::value_t::boolean:
      return std::int64_t{value.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    // The JSON parser stores non-negative integers as unsigned, so ordinary numbers arrive here
    // too: 5 stays an integer, while 9223372036854775808, one above INT64_MAX, becomes a double
    // and may lose precision.
    case Json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(unsigned_value);
      }
      return static_cast<double>(unsigned_value);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return std::move(value.get_ref<std::string&>());
    default:
      return value;
  }
}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open(
    const std::filesystem::path& file, int busy_timeout_ms, std::size_t statement_cache) {
  return open_with(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busy_timeout_ms,
                   statement_cache);
}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open_read_only(
    const std::filesystem::path& file, int busy_timeout_ms) {
  return open_with(file, SQLITE_OPEN_READONLY, busy_timeout_ms, 100);
}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open_with(
    const std::filesystem::path& file, int flags, int busy_timeout_ms,
    std::size_t statement_cache) {
  // SQLite takes file names as UTF-8 on Windows and as the native bytes elsewhere, which is
  // what u8string() gives on each; it throws only for a Windows name that is not valid UTF-16.
  std::u8string name;
  try {
    name = file.u8string();
  } catch (const std::exception&) {
    return std::unexpected(fmt::format("the file name is not valid Unicode ({})", path_text(file)));
  }
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so callers have to
  // serialize their use of it, as SqlService does with its slot mutex.
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db,
                                 flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. Its message has to be copied
    // before the handle is closed, and closing a null handle does nothing.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(fmt::format("{} ({})", message, path_text(file)));
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<Connection> connection(new Connection(db, statement_cache));
  // The callback keeps this raw pointer. It stays valid when the unique_ptr is moved, since the
  // Connection itself does not change its address.
  sqlite3_set_authorizer(db, &Connection::authorize, connection.get());
  return connection;
}

int Connection::authorize(void* self, int action, const char* first, const char*, const char*,
                          const char*) {
  auto& connection = *static_cast<Connection*>(self);
  // ATTACH (and VACUUM INTO, which attaches its target) would create and open files anywhere,
  // around the rule that a database is a plain file in the configuration folder. A plain VACUUM
  // attaches a temporary database without a name, which stays allowed.
  if (action == SQLITE_ATTACH && first != nullptr && *first != '\0') {
    connection.refusal_ = "ATTACH and VACUUM INTO are not allowed: they would open another file";
    return SQLITE_DENY;
  }
  if ((action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) &&
      connection.refuse_transaction_control_) {
    connection.refusal_ =
        "transaction control is not allowed inside a batch, which runs in one transaction";
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

std::string Connection::failure_text() {
  // For a refused statement SQLite says little more than that it was not authorized, so the stored
  // reason goes first. Taking it out empties refusal_, which keeps it from being reported again
  // for a later, unrelated failure.
  if (!refusal_.empty()) return std::exchange(refusal_, {});
  return sqlite3_errmsg(db_);
}

Connection::~Connection() {
  // Cached statements must be finalized first: sqlite3_close refuses to close a connection that
  // still has any, and the members are destroyed only after this body has run.
  cache_.clear();
  sqlite3_close(db_);
}

std::expected<void, std::string> Connection::exec_script(std::string_view sql) {
  refusal_.clear();
  char* error = nullptr;
  // Execution stops at the first statement that fails, and those before it keep their effect
  // unless a transaction around them is rolled back. The copy supplies the terminating null that a
  // string_view may lack.
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    sqlite3_free(error);
    return std::unexpected(failure_text());
  }
  return {};
}

std::expected<const Connection::Prepared*, std::string> Connection::prepare(
    std::string_view query) {
  refusal_.clear();
  if (auto it = cache_.find(query); it != cache_.end()) {
    // Moves the entry to the front as most recently used. Splicing relinks the list node without
    // copying it, so the iterator stored in the entry stays valid.
    cache_order_.splice(cache_order_.begin(), cache_order_, it->second.order);
    sqlite3_stmt* statement = it->second.statement.get();
    sqlite3_reset(statement);
    // Resetting alone keeps the old bindings, which may point at text from an earlier call that is
    // gone by now.
    sqlite3_clear_bindings(statement);
    return &it->second;
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db_, query.data(), static_cast<int>(query.size()),
                         SQLITE_PREPARE_PERSISTENT, &raw, &tail) != SQLITE_OK) {
    return std::unexpected(failure_text());
  }
  StatementPtr statement(raw);
  // Empty text or a lone comment compiles without error but yields no statement.
  if (statement == nullptr) return std::unexpected("query holds no SQL statement");
  // Only white space and semicolons may follow the first statement: "SELECT 1; " passes and
  // "SELECT 1; SELECT 2" is refused at the second S. A comment after the semicolon is refused too.
  for (const char* rest = tail; rest != query.data() + query.size(); ++rest) {
    if (!std::isspace(static_cast<unsigned char>(*rest)) && *rest != ';') {
      return std::unexpected("query holds more than one SQL statement");
    }
  }
  auto positions = value_positions(statement.get());
  if (!positions) return std::unexpected(positions.error());
  if (cache_.size() >= cache_capacity_) {
    // Evicts the least recently used query. The map entry goes first because its key is looked up
    // through the string that pop_back destroys. The capacity has to be at least 1 for the list to
    // have a last element here.
    cache_.erase(cache_order_.back());
    cache_order_.pop_back();
  }
  cache_order_.emplace_front(query);
  auto [it, inserted] =
      cache_.emplace(cache_order_.front(),
                     Prepared{std::move(statement), std::move(*positions), cache_order_.begin()});
  return &it->second;
}

// The statement returned still belongs to the cache: the caller steps and resets it but must not
// finalize it, and must be done with it before another prepare can evict it.
template <typename Values>
std::expected<sqlite3_stmt*, std::string> Connection::prepare_bound(std::string_view query,
                                                                    const Values& values) {
  // Values are checked before the query is compiled: an array or object among them is reported
  // as such even when the query is wrong too.
  if constexpr (std::is_same_v<Values, Json>) {
    if (!values.is_array()) return std::unexpected("values must be an array");
  }
  if (const Json* unbindable = first_unbindable(values)) {
    return std::unexpected(unsupported_value(*unbindable));
  }
  auto prepared = prepare(query);
  if (!prepared) return std::unexpected(prepared.error());
  sqlite3_stmt* statement = (*prepared)->statement.get();
  if (auto bound = bind_values(statement, (*prepared)->positions, values); !bound) {
    return std::unexpected(bound.error());
  }
  return statement;
}

std::expected<ExecuteOutcome, std::string> Connection::run_to_end(sqlite3_stmt* statement) {
  int rc;
  // Rows, such as those of a RETURNING clause, are dropped, but stepping goes on because the
  // statement is complete only at SQLITE_DONE.
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    std::string message = failure_text();
    sqlite3_reset(statement);
    return std::unexpected(message);
  }
  // A statement that writes nothing reports 0, not the count left behind by an earlier write.
  const long long changed = sqlite3_stmt_readonly(statement) ? 0 : sqlite3_changes64(db_);
  // The row id belongs to the connection, not to this statement: after an UPDATE it is still that
  // of an earlier insert, or 0 if there was none.
  ExecuteOutcome outcome{changed, sqlite3_last_insert_rowid(db_)};
  sqlite3_reset(statement);
  return outcome;
}

std::expected<ExecuteOutcome, std::string> Connection::execute(std::string_view query,
                                                               const Json& values) {
  auto statement = prepare_bound(query, values);
  if (!statement) return std::unexpected(statement.error());
  return run_to_end(*statement);
}

std::expected<ExecuteOutcome, std::string> Connection::execute(std::string_view query,
                                                               std::span<const BindValue> values) {
  auto statement = prepare_bound(query, values);
  if (!statement) return std::unexpected(statement.error());
  return run_to_end(*statement);
}

std::expected<Json, std::string> Connection::select(std::string_view query, const Json& values) {
  auto statement = prepare_bound(query, values);
  if (!statement) return std::unexpected(statement.error());
  Json rows = Json::array();
  const int columns = sqlite3_column_count(*statement);
  int rc;
  while ((rc = sqlite3_step(*statement)) == SQLITE_ROW) {
    Json row = Json::object();
    for (int column = 0; column < columns; ++column) {
      // Keys follow the column order. Columns that share a name share a key and the last one wins:
      // "SELECT 1 AS a, 2 AS a" gives {"a":2}.
      row[sqlite3_column_name(*statement, column)] = column_value(*statement, column);
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    // Rows read before the failure are discarded; the caller gets either the full result or the
    // error.
    std::string message = failure_text();
    sqlite3_reset(*statement);
    return std::unexpected(message);
  }
  sqlite3_reset(*statement);
  return rows;
}

bool Connection::file_has_moved() const {
  int moved = 0;
  // When the file system layer does not support this request the answer is false, so false means
  // only that no move was detected.
  return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

std::expected<long long, std::string> Connection::query_integer(std::string_view query) {
  // Read off the first row of the cached statement: this runs before every batch (the pool's
  // test of its connection), where building rows of JSON would cost more than the query.
  static const Json kNoValues = Json::array();
  // With no values to bind, a query that has a placeholder fails here with a missing value.
  auto statement = prepare_bound(query, kNoValues);
  if (!statement) return std::unexpected(statement.error());
  const int rc = sqlite3_step(*statement);
  std::expected<long long, std::string> value = std::unexpected("query returned no row");
  if (rc == SQLITE_ROW) {
    // The stored type must be INTEGER. Text such as '5' or a NULL is reported as an error, where
    // sqlite3_column_int64 alone would convert it to 5 or 0.
    if (sqlite3_column_type(*statement, 0) == SQLITE_INTEGER) {
      value = sqlite3_column_int64(*statement, 0);
    } else {
      value = std::unexpected("query returned no integer");
    }
  } else if (rc != SQLITE_DONE) {
    value = std::unexpected(failure_text());
  }
  // Only one step was taken, so more rows may be waiting; without the reset the cached statement
  // would stay active and keep its read transaction open.
  sqlite3_reset(*statement);
  return value;
}

}  // namespace wrenmoor::sqlite
