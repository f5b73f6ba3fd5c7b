/*
 * Runs batches of SQL through AppSqlCommands on a real database file in a temporary folder and
 * checks what was kept through a second connection. The fixture calls init before it opens that
 * reader, and the reader then creates the tables the batches write to. Batches are written as JSON
 * and go through decode_statements, whose refusals have a suite of their own. Separate suites with
 * no shared fixture cover failed initialisation, and the connection pool is tested directly for
 * closing idle or old connections.
 */
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_sqlite/app_sql_commands.hpp"
#include "host/test_support.hpp"
#include "lib/command_args.hpp"

namespace wrenmoor {
namespace {

using testing::TempDir;

// run_transaction and foreign_keys give this text before init; db_identity has a shorter one,
// which its test spells out.
constexpr const char* kNotInitialized =
    "AppSqlite not initialized — call app_sql_init after Database.load";

// Wraps the array in the {"statements": …} object the decoder expects. An element is an object, or
// a tuple of query, values and expected row count. A mistake in a test's own JSON throws, so it
// cannot pass for a batch the commands refused.
std::vector<SqlStatement> batch(const char* json) {
  auto decoded = decode_statements(Json{{"statements", Json::parse(json)}});
  if (!decoded) throw std::runtime_error(decoded.error());
  return *decoded;
}

// Pairs the commands under test with a separate connection to the same file. SQLite hides an open
// transaction from other connections, so a row the reader counts has been committed.
class AppSqlCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the reader is opened: the fixture only names the config folder and does not
    // create it.
    ASSERT_EQ(commands_.init().value(), 1);
    auto connection = sqlite::Connection::open(file_, 5000);
    ASSERT_TRUE(connection);
    reader_ = std::move(*connection);
    // Each column serves a way to fail or to look: a negative n breaks the CHECK, parent_id points
    // into a table that stays empty, and v has no declared type, so SQLite stores a bound value in
    // the kind it was bound as.
    ASSERT_TRUE(reader_->exec_script(
        "CREATE TABLE parents (id INTEGER PRIMARY KEY);"
        "CREATE TABLE items (id INTEGER PRIMARY KEY, n INTEGER NOT NULL CHECK (n >= 0), v, "
        "  parent_id INTEGER REFERENCES parents(id));"));
  }

  // The table name is joined into the text because SQL cannot bind a name as a parameter; pass
  // only literals. A failing query throws from value() and so fails the test.
  long long count(const char* table) {
    return reader_->query_integer(std::string("SELECT count(*) FROM ") + table).value();
  }

  // The order of these members matters: config_ and file_ are derived from temp_, and destruction
  // runs backwards, so the reader and the commands are gone before the folder's owner is.
  TempDir temp_;
  std::filesystem::path config_ = temp_.path() / "config";
  std::filesystem::path file_ = config_ / "wrenmoor_company.db";
  AppSqlCommands commands_{testing::fixed_config_dir(config_)};
  std::unique_ptr<sqlite::Connection> reader_;
};

// Faults of the machine under a running app: each makes every batch fail whole with a text that
// names it, keeps what was written before, and ends when the fault is mended.
struct MachineFault {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  // Both steps receive the commands and the file, because some faults are set on the commands' own
  // connection and another is done to the file from outside.
  std::function<void(AppSqlCommands&, const std::filesystem::path&)> make;
  std::function<void(AppSqlCommands&, const std::filesystem::path&)> mend;
  // Searched for within the reported error, not compared with the whole of it.
  const char* error;
};

class MachineFaultTest : public AppSqlCommandsTest,
                         public ::testing::WithParamInterface<MachineFault> {};

// One row is written while all is well, the fault is made, and the same two-row batch then fails
// twice. After mending, the count is still 1, and running that batch again brings it to 3.
TEST_P(MachineFaultTest, FailsEveryBatchWholeKeepsEarlierWorkAndEndsWhenMended) {
  const auto& fault = GetParam();
  ASSERT_TRUE(commands_.run_transaction(batch(R"js([["INSERT INTO items (n) VALUES (1)"]])js")));
  fault.make(commands_, file_);
  // The first insert is small and may fit in a page the file already has. The 200000-byte blob
  // cannot: with 4096-byte pages it needs about 49 of them. A full disk therefore strikes partway
  // through the batch, when there is something to undo.
  const auto big_batch = batch(R"js([
    ["INSERT INTO items (n) VALUES (2)"],
    ["INSERT INTO items (n, v) VALUES (3, zeroblob(200000))"]])js");
  // The second attempt shows that the fault lasts and that the first failure left the connection
  // able to report the same cause again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = commands_.run_transaction(big_batch);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find(fault.error), std::string::npos) << failed.error();
  }
  fault.mend(commands_, file_);
  // Neither failed attempt left its first insert behind.
  EXPECT_EQ(count("items"), 1);
  ASSERT_TRUE(commands_.run_transaction(big_batch));
  EXPECT_EQ(count("items"), 3);
  // SQLite answers this check with a single row reading "ok" when it finds no damage in the file.
  EXPECT_EQ(reader_->select("PRAGMA integrity_check", Json::array()).value()[0]["integrity_check"],
            "ok");
}

void run_pragma(AppSqlCommands& commands, const std::string& pragma) {
  ASSERT_TRUE(commands.run_transaction(std::vector<SqlStatement>{{pragma}}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MachineFaultTest,
    ::testing::Values(
        // The database may not grow: what a full disk does to SQLite.
        MachineFault{"full_disk",
                     [](auto& commands, auto&) {
                       // SQLite keeps it at the current size.
                       run_pragma(commands, "PRAGMA max_page_count = 1");
                     },
                     [](auto& commands, auto&) {
                       // Lifts the limit far above any size the test reaches, on the same
                       // connection that was limited.
                       run_pragma(commands, "PRAGMA max_page_count = 1073741823");
                     },
                     "database or disk is full"},
        // Every write refused as on a read-only file, with SQLite's own read-only error (the
        // tests run as root, whom file permissions refuse nothing).
        MachineFault{"read_only",
                     [](auto& commands, auto&) { run_pragma(commands, "PRAGMA query_only = 1"); },
                     // A connection that cannot write cannot undo it either; reopening does.
                     [](auto& commands, auto&) { ASSERT_TRUE(commands.init()); },
                     "attempt to write a readonly database"},
        // Windows does not let an open file be renamed, so there the fault cannot be made.
        MachineFault{
            "file_moved_away_LinuxOnlyOpenFilesStayInPlaceOnWindows",
            [](auto&, const auto& file) { std::filesystem::rename(file, file.string() + ".away"); },
            [](auto&, const auto& file) { std::filesystem::rename(file.string() + ".away", file); },
            "the database file was moved or removed while the app was running"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without init even an empty batch is an error, although the same batch succeeds once init has
// run.
TEST(AppSqlCommandsBeforeInit, EveryCommandSaysItIsNotInitialised) {
  TempDir temp;
  AppSqlCommands commands(testing::fixed_config_dir(temp.path()));
  EXPECT_EQ(commands.run_transaction({}).error(), kNotInitialized);
  EXPECT_EQ(commands.foreign_keys().error(), kNotInitialized);
  EXPECT_EQ(commands.db_identity().error(), "AppSqlite not initialized");
}

// The expected text is parsed and dumped again, so spacing plays no part in the comparison. The
// fingerprint is computed from the full path of the file, while the answer itself names only the
// base directory and the file name.
TEST_F(AppSqlCommandsTest, IdentityNamesTheFileAndAStableFingerprint) {
  const Json identity = commands_.db_identity().value();
  EXPECT_EQ(
      identity.dump(),
      Json::parse(
          R"js({"baseDirectory":"AppConfig","fileName":"wrenmoor_company.db","pathFingerprint":")js" +
          path_fingerprint(file_.string()) + R"js(","matchesPluginConvention":true})js")
          .dump());
  // A second init replaces the pool and keeps answering 1 with the same identity.
  EXPECT_EQ(commands_.init().value(), 1);
  EXPECT_EQ(commands_.db_identity().value(), identity);
  // SQLite leaves foreign keys off on a new connection unless told otherwise, so 1 shows that the
  // replacement pool switches them on too.
  EXPECT_EQ(commands_.foreign_keys().value(), 1);
}

// The first insert is valid and the second breaks the CHECK with -1. A count of 0 shows that the
// valid one was undone. The error quotes the query with its placeholder, not the bound value.
TEST_F(AppSqlCommandsTest, ACheckFailureRollsBackTheWholeBatch) {
  auto result = commands_.run_transaction(batch(R"js([
      {"query": "INSERT INTO items (n) VALUES ($1)", "values": [1]},
      {"query": "INSERT INTO items (n) VALUES ($1)", "values": [-1]},
      {"query": "INSERT INTO items (n) VALUES ($1)", "values": [3]}])js"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "sql execute failed: CHECK constraint failed: n >= 0 — query: INSERT INTO items (n) "
            "VALUES ($1)");
  EXPECT_EQ(count("items"), 0);
}

// The parents table is empty, so parent 42 does not exist. The insert fails only if enforcement is
// on for the commands' connection.
TEST_F(AppSqlCommandsTest, ForeignKeysAreEnforcedInBatches) {
  auto result = commands_.run_transaction(
      batch(R"js([["INSERT INTO items (n, parent_id) VALUES (1, 42)"]])js"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("FOREIGN KEY constraint failed"), std::string::npos);
}

// An UPDATE that matches no row is no error to SQLite, so only the guard can stop this batch, and
// the insert before it must be undone. The last guard is 2^64 - 1, which a signed 64-bit number
// could not hold.
TEST_F(AppSqlCommandsTest, RowCountGuardMismatchRollsBackWithTheFixedText) {
  auto result = commands_.run_transaction(batch(R"js([
      {"query": "INSERT INTO items (n) VALUES (1)"},
      {"query": "UPDATE items SET n = 2 WHERE id = 99", "expectedRowsAffected": 1}])js"));
  EXPECT_EQ(
      result.error(),
      "rows_affected mismatch: expected 1, got 0 — query: UPDATE items SET n = 2 WHERE id = 99");
  EXPECT_EQ(count("items"), 0);
  // The whole unsigned range is a count, named as sent.
  EXPECT_EQ(
      commands_.run_transaction(batch(R"js([["DELETE FROM items", [], 18446744073709551615]])js"))
          .error(),
      "rows_affected mismatch: expected 18446744073709551615, got 0 — query: DELETE FROM items");
}

// The two updates change 0 rows of an empty table and pass unguarded. The insert then adds n = 1
// and n = 2 against a guard of 2, and the delete removes n = 1 against a guard of 1, which leaves
// one row.
TEST_F(AppSqlCommandsTest, AbsentOrNullGuardAcceptsAnyCountAndMatchingGuardCommits) {
  EXPECT_EQ(commands_
                .run_transaction(batch(R"js([
      {"query": "UPDATE items SET n = 2"},
      {"query": "UPDATE items SET n = 3", "expectedRowsAffected": null},
      ["INSERT INTO items (n) VALUES (1), (2)", [], 2],
      {"query": "DELETE FROM items WHERE n = $1", "values": [1], "expectedRowsAffected": 1}])js"))
                .value(),
            nullptr);
  EXPECT_EQ(count("items"), 1);
}

// Having nothing to run counts as success, with the same null that a batch with statements gives.
TEST_F(AppSqlCommandsTest, EmptyBatchCommitsAndResolvesWithNull) {
  EXPECT_EQ(commands_.run_transaction({}).value(), nullptr);
}

// A statement that ends the batch's transaction early would leave what ran before it applied.
class TransactionControlTest : public AppSqlCommandsTest,
                               public ::testing::WithParamInterface<const char*> {};

// The control statement stands between a valid insert and one that breaks the CHECK. If COMMIT
// were let through, the first row would survive the later failure. The expected error names the
// control statement, so the batch stops there and not at the third statement.
TEST_P(TransactionControlTest, IsRefusedAndTheBatchFailsWhole) {
  // The parameter is pasted into a JSON string as it is, so it must contain no quotes or
  // backslashes.
  const std::string statements = std::string(R"js([["INSERT INTO items (n) VALUES (1)"], [")js") +
                                 GetParam() + R"js("], ["INSERT INTO items (n) VALUES (-1)"]])js";
  auto result = commands_.run_transaction(batch(statements.c_str()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            std::string("sql execute failed: transaction control is not allowed inside a batch, "
                        "which runs in one transaction — query: ") +
                GetParam());
  EXPECT_EQ(count("items"), 0);
  // The host's own transaction handling still works on the same connection afterwards.
  EXPECT_EQ(
      commands_.run_transaction(batch(R"js([["INSERT INTO items (n) VALUES (2)"]])js")).value(),
      nullptr);
  EXPECT_EQ(count("items"), 1);
}

// No savepoint s exists when RELEASE and ROLLBACK TO are tried, yet the expected text is the
// refusal and not SQLite's complaint about a missing savepoint.
INSTANTIATE_TEST_SUITE_P(Statements, TransactionControlTest,
                         ::testing::Values("COMMIT", "END", "ROLLBACK", "BEGIN", "SAVEPOINT s",
                                           "RELEASE s", "ROLLBACK TO s"));

// VACUUM INTO cannot run inside the batch's transaction at all; the SQL service's test covers it.
TEST_F(AppSqlCommandsTest, AttachOpensNoOtherFile) {
  const auto elsewhere = temp_.path() / "elsewhere.db";
  const std::string query = "ATTACH DATABASE '" + elsewhere.string() + "' AS other";
  // Built and dumped as JSON, not pasted together, so that the backslashes of a Windows path are
  // escaped.
  const std::string statements = Json::array({Json::array({query})}).dump();
  auto result = commands_.run_transaction(batch(statements.c_str()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "sql execute failed: ATTACH and VACUUM INTO are not allowed: they would open another "
            "file — query: " +
                query);
  // The error text alone would not prove that the other file was left uncreated.
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

struct BindCase {
  const char* name;
  // Raw JSON text placed inside the values array, so a string needs its own quotes.
  const char* value;
  // The storage class as SQLite's typeof() names it.
  const char* stored_type;
};
class BindValueTest : public AppSqlCommandsTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindValueTest, JsonValuesBindByTheirKind) {
  const std::string statements =
      std::string(R"js([{"query": "INSERT INTO items (n, v) VALUES (0, $1)", "values": [)js") +
      GetParam().value + "]}]";
  ASSERT_TRUE(commands_.run_transaction(batch(statements.c_str())));
  // Asks SQLite for the type, because a value already turned back into JSON would not show how it
  // was stored.
  auto stored = reader_->select("SELECT typeof(v) AS t, v FROM items", Json::array()).value();
  EXPECT_EQ(stored[0]["t"], GetParam().stored_type);
}

// The kind follows how JSON reads the number, not whether it is whole: 1e3 is read as floating
// point and becomes real. 9223372036854775807 is the largest signed 64-bit integer, so one more no
// longer fits and becomes real as well.
INSTANTIATE_TEST_SUITE_P(
    Values, BindValueTest,
    ::testing::Values(BindCase{"null", "null", "null"},
                      BindCase{"true_is_integer_one", "true", "integer"},
                      BindCase{"fraction_is_real", "1.5", "real"},
                      BindCase{"max_int64_is_integer", "9223372036854775807", "integer"},
                      BindCase{"above_int64_is_real", "9223372036854775808", "real"},
                      BindCase{"exponent_is_real", "1e3", "real"},
                      BindCase{"negative_is_integer", "-5", "integer"},
                      BindCase{"string_is_text", R"js("テキスト")js", "text"}),
    [](const auto& info) { return std::string(info.param.name); });

// Going through a double would round 9223372036854775807 up to 2^63, so it is read back as an
// integer. The next number is exactly 2^63, which a double holds without loss.
TEST_F(AppSqlCommandsTest, BooleanAndLargeValuesKeepTheirValue) {
  ASSERT_TRUE(commands_.run_transaction(batch(R"js([
      {"query": "INSERT INTO items (id, n, v) VALUES (1, 0, $1)", "values": [true]},
      {"query": "INSERT INTO items (id, n, v) VALUES (2, 0, $1)", "values": [9223372036854775807]},
      {"query": "INSERT INTO items (id, n, v) VALUES (3, 0, $1)", "values": [9223372036854775808]}])js")));
  auto rows = reader_->select("SELECT v FROM items ORDER BY id", Json::array()).value();
  EXPECT_EQ(rows[0]["v"], 1);
  EXPECT_EQ(rows[1]["v"].get<long long>(), 9223372036854775807LL);
  EXPECT_DOUBLE_EQ(rows[2]["v"].get<double>(), 9223372036854775808.0);
}

// Objects and arrays have no SQLite counterpart here and are refused. The failure comes at the
// second statement, so the row inserted by the first must be undone.
TEST_F(AppSqlCommandsTest, ObjectValueFailsTheBatchNamingTheValueAndQuery) {
  auto result = commands_.run_transaction(batch(R"js([
      {"query": "INSERT INTO items (n) VALUES (1)"},
      {"query": "INSERT INTO items (n, v) VALUES (0, $1)", "values": [{"a":1}]}])js"));
  EXPECT_EQ(
      result.error(),
      R"js(unsupported bind value type: {"a":1} — query: INSERT INTO items (n, v) VALUES (0, $1))js");
  EXPECT_EQ(count("items"), 0);
  // Values are bound before the statement runs, so the value is what a broken query reports.
  EXPECT_EQ(commands_.run_transaction(batch(R"js([["INSERT INTO nowhere VALUES ($1)", [[1]]]])js"))
                .error(),
            "unsupported bind value type: [1] — query: INSERT INTO nowhere VALUES ($1)");
}

struct FailedInitCase {
  const char* name;
  // Makes the folder that the second init resolves unusable.
  void (*spoil)(const std::filesystem::path& folder);
  // Only the start is compared: it tells which step of init failed, and the remainder is not fixed
  // by the test.
  const char* error_start;
};
class FailedInitTest : public ::testing::TestWithParam<FailedInitCase> {};

// The first init succeeds in a good folder and the second is sent to a spoiled one. A failed init
// must leave the commands as they were, with the old identity and a pool that still runs batches.
TEST_P(FailedInitTest, KeepsThePreviousStateAndItsPool) {
  TempDir temp;
  // Shared with the resolver below, so assigning a new path redirects the next init of the same
  // commands object.
  auto folder = std::make_shared<std::filesystem::path>(temp.path() / "first");
  AppSqlCommands commands(
      [folder]() -> std::expected<std::filesystem::path, std::string> { return *folder; });
  ASSERT_EQ(commands.init().value(), 1);
  const Json before = commands.db_identity().value();

  *folder = temp.path() / "second";
  GetParam().spoil(*folder);
  auto failed = commands.init();

  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(GetParam().error_start)) << failed.error();
  EXPECT_EQ(commands.db_identity().value(), before);
  EXPECT_EQ(commands.run_transaction({}).value(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedInitTest,
                         ::testing::Values(FailedInitCase{"folder_is_a_file",
                                                          [](const std::filesystem::path& folder) {
                                                            // A plain file stands where the folder should be, so
                                                            // init fails while creating the folder.
                                                            std::ofstream(folder) << "x";
                                                          },
                                                          "create app config dir: "},
                                           FailedInitCase{"database_is_a_folder",
                                                          [](const std::filesystem::path& folder) {
                                                            // The folder itself is fine here, so init gets past
                                                            // creating it and fails on opening a database whose
                                                            // path is a directory.
                                                            std::filesystem::create_directories(
                                                                folder / "wrenmoor_company.db");
                                                          },
                                                          "sqlite connect: "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppSqlInit, UnresolvableConfigDirIsReported) {
  AppSqlCommands commands([]() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected("no home");
  });
  EXPECT_EQ(commands.init().error(), "app_config_dir: no home");
}

// How many of this process's open files are `file`.
int open_handles(const std::filesystem::path& file) {
  int count = 0;
  // Linux lists each open descriptor of the process here as a symbolic link to its file.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor may be gone by the time its link is read. The form taking an error code then
    // returns an empty path, which does not match, where the other form would throw.
    if (std::filesystem::read_symlink(entry.path(), error) == file) ++count;
  }
  return count;
}

// Each case sets one limit to 300 ms and the other to minutes, so within the test's ten seconds
// only the short one can close the connection.
struct ExpiryCase {
  const char* name;
  std::chrono::milliseconds idle_timeout;
  std::chrono::milliseconds max_lifetime;
};
// Counts the connection's open files in /proc.
class PoolExpiryTest_LinuxOnlyReadsProc : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(PoolExpiryTest_LinuxOnlyReadsProc,
       AnExpiredIdleConnectionIsClosedAndTheNextUseOpensANewOne) {
  TempDir temp;
  // The links in /proc hold resolved paths, so a symbolic link anywhere in the temporary path
  // would otherwise make every comparison fail.
  const auto file = std::filesystem::canonical(temp.path()) / "pool.db";
  auto pool = ConnectionPool::open({.file = file,
                                    .idle_timeout = GetParam().idle_timeout,
                                    .max_lifetime = GetParam().max_lifetime})
                  .value();
  // The pool opens a connection straight away; without this check, a later count of 0 could mean
  // that none had ever been open.
  EXPECT_EQ(open_handles(file), 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Nothing is acquired while waiting, so the pool has to close the connection by itself and not
  // on the next use. The deadline only bounds a failing run; a passing one leaves the loop soon
  // after the file closes.
  while (open_handles(file) > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(open_handles(file), 0);
  auto lease = pool->acquire();
  ASSERT_TRUE(lease) << lease.error();
  // A connection opened later must get the same foreign key setting as the first.
  EXPECT_EQ((*lease)->query_integer("PRAGMA foreign_keys").value(), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, PoolExpiryTest_LinuxOnlyReadsProc,
                         ::testing::Values(ExpiryCase{"idle_too_long",
                                                      std::chrono::milliseconds(300),
                                                      std::chrono::minutes(30)},
                                           ExpiryCase{"open_too_long", std::chrono::minutes(10),
                                                      std::chrono::milliseconds(300)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  // The whole argument object as JSON text, not just the statements array.
  const char* args;
};
class MalformedStatementsTest : public ::testing::TestWithParam<MalformedCase> {};

// No commands object or database exists here: decoding alone has to refuse the arguments. Only the
// common prefix is compared, so the detail after it may change freely.
TEST_P(MalformedStatementsTest, BridgeRefusesBeforeAnythingRuns) {
  auto decoded = decode_statements(Json::parse(GetParam().args));
  ASSERT_FALSE(decoded);
  EXPECT_TRUE(decoded.error().starts_with(
      "invalid args `statements` for command `app_sql_run_transaction`: "))
      << decoded.error();
}

// A tuple has one to three elements, so both the empty one and the one with four are refused. A
// guard must be a whole number from zero up, which rules out -1 and 1.5.
INSTANTIATE_TEST_SUITE_P(
    Statements, MalformedStatementsTest,
    ::testing::Values(
        MalformedCase{"missing", "{}"}, MalformedCase{"not_an_array", R"js({"statements": {}})js"},
        MalformedCase{"missing_query", R"js({"statements": [{"values": []}]})js"},
        MalformedCase{"query_not_text", R"js({"statements": [{"query": 1}]})js"},
        MalformedCase{"negative_guard",
                      R"js({"statements": [{"query": "x", "expectedRowsAffected": -1}]})js"},
        MalformedCase{"fractional_guard",
                      R"js({"statements": [{"query": "x", "expectedRowsAffected": 1.5}]})js"},
        MalformedCase{"values_not_array", R"js({"statements": [{"query": "x", "values": 3}]})js"},
        MalformedCase{"empty_tuple", R"js({"statements": [[]]})js"},
        MalformedCase{"long_tuple", R"js({"statements": [["x", [], 1, 2]]})js"},
        MalformedCase{"scalar_element", R"js({"statements": ["x"]})js"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
