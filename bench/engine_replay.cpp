// Replays, directly on SQLite, the database work the task engine recorded while it processed a
// run: the same reads and the same guarded batches on a copy of the database as it was before
// the run. This is the floor the engine's own figure is compared with; it is started by
// bench/engine_run.ts and prints one JSON line.
// Usage: engine_replay DATABASE OPERATIONS.json [--wal]   (no OPERATIONS: only switch to WAL)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "sqlite/sqlite_db.hpp"

namespace {

using wrenmoor::sqlite::Connection;
using wrenmoor::sqlite::Json;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "engine_replay: %s\n", message.c_str());
  std::exit(1);
}

template <typename T>
T must(std::expected<T, std::string> outcome, std::string_view what) {
  if (!outcome) fail(fmt::format("{}: {}", what, outcome.error()));
  return std::move(*outcome);
}

void must(std::expected<void, std::string> outcome, std::string_view what) {
  if (!outcome) fail(fmt::format("{}: {}", what, outcome.error()));
}

// One batch as the host runs it: one write transaction, each guard checked.
void run_batch(Connection& db, const Json& statements) {
  must(db.exec_script("BEGIN IMMEDIATE"), "begin");
  must(db.exec_script("PRAGMA foreign_keys = ON"), "foreign keys");
  for (const auto& statement : statements) {
    const auto outcome = must(
        db.execute(statement.at("query").get<std::string>(), statement.at("values")), "execute");
    if (statement.contains("expectedRowsAffected") &&
        statement.at("expectedRowsAffected").get<long long>() != outcome.rows_affected) {
      fail(fmt::format("guard failed in replay: {}", statement.at("query").get<std::string>()));
    }
  }
  must(db.exec_script("COMMIT"), "commit");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: engine_replay DATABASE [OPERATIONS.json] [--wal]");
  const bool wal = std::string(argv[argc - 1]) == "--wal";
  const int operations_arg = wal ? argc - 1 : argc;
  auto db = must(Connection::open(argv[1], 5000), "open");
  if (wal) must(db->exec_script("PRAGMA journal_mode = WAL"), "journal_mode");
  must(db->exec_script("PRAGMA foreign_keys = ON"), "foreign keys");
  if (operations_arg < 3) return 0;

  std::ifstream file(argv[2]);
  const Json operations = Json::parse(file);
  long long statements = 0;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& operation : operations) {
    const auto kind = operation.at("kind").get<std::string>();
    if (kind == "batch") {
      run_batch(*db, operation.at("statements"));
      statements += static_cast<long long>(operation.at("statements").size());
    } else if (kind == "select") {
      must(db->select(operation.at("query").get<std::string>(), operation.at("values")), "select");
      statements += 1;
    } else {
      must(db->execute(operation.at("query").get<std::string>(), operation.at("values")),
           "execute");
      statements += 1;
    }
  }
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - started;
  fmt::print("{{\"ms\":{:.3f},\"statements\":{}}}\n", elapsed.count(), statements);
  return 0;
}
