// A guarded batch of 100 INSERTs through the app_sql_run_transaction path, from the JSON text
// the bridge receives to the commit, against the same statements on the raw SQLite C API in one
// transaction.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_sqlite/app_sql_commands.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int kStatements = 100;
constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY, run_id TEXT NOT NULL, "
    "sequence INTEGER NOT NULL, payload TEXT NOT NULL)";
constexpr const char* kInsert =
    "INSERT INTO events (run_id, sequence, payload) VALUES ($1, $2, $3)";

// mkdtemp overwrites the six X's in place, so the pattern has to be a mutable string. Each call
// gives a new, empty directory, which the caller must remove.
fs::path fresh_dir() {
  std::string pattern = (fs::temp_directory_path() / "wrenmoor-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Times decoding and running together: the JSON text is read again in each iteration, while
// building that text and creating the table stay outside the loop.
void BM_HostGuardedBatch(benchmark::State& state) {
  const fs::path dir = fresh_dir();
  wrenmoor::AppSqlCommands commands(
      [dir]() -> std::expected<fs::path, std::string> { return dir; });
  if (!commands.init()) std::abort();
  {
    // The INSERTs need this table, or the first batch would abort the benchmark. The inner scope
    // closes the setup connection before timing begins.
    auto setup = wrenmoor::sqlite::Connection::open(dir / "wrenmoor_company.db", 5000);
    if (!setup || !(*setup)->exec_script(kTable)) std::abort();
  }
  wrenmoor::Json statements = wrenmoor::Json::array();
  for (int i = 0; i < kStatements; ++i) {
    // No id is given, so SQLite assigns one and the same 100 rows can be inserted again in each
    // iteration. The table therefore grows by 100 rows per pass.
    statements.push_back({{"query", kInsert},
                          {"values", {"run_1", i, R"({"node":"writer","status":"completed"})"}},
                          {"expectedRowsAffected", 1}});
  }
  const std::string text = wrenmoor::Json{{"statements", statements}}.dump();
  for (auto _ : state) {
    auto decoded = wrenmoor::read_statements(text);
    if (!decoded || !commands.run_transaction(*decoded)) std::abort();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_HostGuardedBatch)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_RawSqliteTransaction(benchmark::State& state) {
  const fs::path dir = fresh_dir();
  sqlite3* db = nullptr;
  sqlite3_open((dir / "raw.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Prepared once, outside the loop, so the baseline pays for binding and stepping but not for
  // parsing the SQL again.
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  const std::string payload = R"({"node":"writer","status":"completed"})";
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kStatements; ++i) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because the
      // literal and payload both outlive the statement.
      sqlite3_bind_text(insert, 1, "run_1", -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, i);
      sqlite3_bind_text(insert, 3, payload.c_str(), -1, SQLITE_STATIC);
      // The same guard as expectedRowsAffected: 1 on the host side.
      if (sqlite3_step(insert) != SQLITE_DONE || sqlite3_changes(db) != 1) std::abort();
      // A stepped statement must be reset before it is bound again; otherwise the next bind is
      // refused as misuse.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Finalize comes first, because sqlite3_close refuses to close a connection that still has a
  // prepared statement.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  fs::remove_all(dir);
}
BENCHMARK(BM_RawSqliteTransaction)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  return wrenmoor::bench::run_with_ratios(
      argc, argv, {{"BM_HostGuardedBatch", "BM_RawSqliteTransaction", 1.2}});
}
