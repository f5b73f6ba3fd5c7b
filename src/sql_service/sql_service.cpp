/*
 * Runs SQL on databases named by URL, keeping one connection for each loaded URL in open_. Loading
 * checks the URL, opens the file, applies that URL's migrations and stores the connection in a
 * slot; execute and select look the slot up and run on it. mutex_ guards the map and a slot's own
 * mutex guards its connection; where both are held, mutex_ is taken first. Statements run under
 * the slot's mutex alone, so those on different URLs can overlap.
 */
#include "sql_service/sql_service.hpp"

#include <fmt/format.h>
#include <system_error>

#include "lib/command_args.hpp"

namespace wrenmoor {
namespace {

constexpr std::string_view kScheme = "sqlite:";
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::expected<std::filesystem::path, std::string> database_path(
    std::string_view url, const std::filesystem::path& directory) {
  if (!url.starts_with(kScheme)) {
    return std::unexpected(fmt::format("database URL {} does not start with sqlite:", url));
  }
  const std::string_view name = url.substr(kScheme.size());
  // The test for ".." matches anywhere, so "a..b.db" is refused as well, while "notes.db" passes.
  // A null character is refused because the path later reaches SQLite as a C string and would end
  // there.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      name == "." || name.starts_with(':')) {
    return std::unexpected(fmt::format(
        "database URL {} must name a plain file in the application configuration directory", url));
  }
  return directory / name;
}

std::expected<std::unique_ptr<sqlite::Connection>, std::string> SqlService::open_migrated(
    std::string_view url) {
  auto directory = config_dir_();
  if (!directory) return std::unexpected(fmt::format("app config dir: {}", directory.error()));
  auto path = database_path(url, *directory);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // SQLite creates a missing file but not a missing folder. This comes after the URL check, so a
  // refused URL creates nothing.
  std::filesystem::create_directories(*directory, error);
  if (error) return std::unexpected(fmt::format("create app config dir: {}", error.message()));
  auto connection = sqlite::Connection::open(*path, kBusyTimeoutMs);
  if (!connection) return std::unexpected(fmt::format("open {}: {}", url, connection.error()));
  // A URL with no migration list opens as it is. When a migration fails, the local connection
  // closes on return and nothing is stored.
  if (const auto it = migrations_.find(std::string(url)); it != migrations_.end()) {
    if (auto migrated = apply_migrations(**connection, it->second); !migrated) {
      return std::unexpected(fmt::format("migrate {}: {}", url, migrated.error()));
    }
  }
  return connection;
}

std::expected<std::string, std::string> SqlService::load(std::string_view url) {
  // Held while the file is opened and migrated, so two loads of one URL cannot both migrate it:
  // the second waits and then finds it in open_.
  std::lock_guard lock(mutex_);
  if (open_.contains(url)) return std::string(url);
  auto connection = open_migrated(url);
  if (!connection) return std::unexpected(connection.error());
  auto slot = std::make_shared<Slot>();
  slot->connection = std::move(*connection);
  open_.emplace(std::string(url), std::move(slot));
  return std::string(url);
}

std::expected<void, std::string> SqlService::run_disconnected(
    std::string_view url, const std::function<std::expected<void, std::string>()>& action) {
  // Held while the action runs, so no load can open the file meanwhile. The action must not call
  // back into this service, because the mutex is not recursive.
  std::lock_guard lock(mutex_);
  const auto it = open_.find(url);
  if (it == open_.end()) return action();
  // This copy keeps the slot, and the mutex locked below, alive after the erase further down drops
  // the map's reference.
  const auto slot = it->second;
  std::lock_guard slot_lock(slot->mutex);
  slot->connection.reset();
  auto result = action();
  // The file is opened again even when the action failed; a failure to reopen is then reported in
  // place of the action's result.
  auto reopened = open_migrated(url);
  if (!reopened) {
    open_.erase(it);
    return std::unexpected(reopened.error());
  }
  slot->connection = std::move(*reopened);
  return result;
}

std::expected<std::shared_ptr<SqlService::Slot>, std::string> SqlService::loaded(
    std::string_view url) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(url);
  if (it == open_.end()) return std::unexpected(fmt::format("database {} is not loaded", url));
  return it->second;
}

std::expected<Json, std::string> SqlService::execute(std::string_view url, std::string_view query,
                                                     const Json& values) {
  auto slot = loaded(url);
  if (!slot) return std::unexpected(slot.error());
  std::lock_guard lock((*slot)->mutex);
  // The slot can lose its connection between the lookup and this lock, when run_disconnected fails
  // to reopen the file.
  if (!(*slot)->connection) return std::unexpected(fmt::format("database {} is not loaded", url));
  auto outcome = (*slot)->connection->execute(query, values);
  if (!outcome) return std::unexpected(outcome.error());
  return Json::array({outcome->rows_affected, outcome->last_insert_id});
}

std::expected<Json, std::string> SqlService::select(std::string_view url, std::string_view query,
                                                    const Json& values) {
  auto slot = loaded(url);
  if (!slot) return std::unexpected(slot.error());
  std::lock_guard lock((*slot)->mutex);
  if (!(*slot)->connection) return std::unexpected(fmt::format("database {} is not loaded", url));
  return (*slot)->connection->select(query, values);
}

std::expected<Json, std::string> SqlService::close(std::string_view url) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(url);
  if (it == open_.end()) return false;
  // A statement still running holds its own reference to the slot, so the connection closes once
  // that statement ends.
  open_.erase(it);
  return true;
}

void SqlService::register_commands(CommandDispatcher& dispatcher) {
  dispatcher.add({"sql_load", CommandMode::kAsync, [this](const Json& args) -> CommandResult {
                    auto db = string_arg(args, "sql_load", "db");
                    if (!db) return std::unexpected(db.error());
                    return load(*db);
                  }});
  dispatcher.add({"sql_close", CommandMode::kAsync, [this](const Json& args) -> CommandResult {
                    auto db = string_arg(args, "sql_close", "db");
                    if (!db) return std::unexpected(db.error());
                    return close(*db);
                  }});
  // execute and select share their arguments: db, query and an optional values array.
  const auto statement_command = [this, &dispatcher](std::string name, auto operation) {
    dispatcher.add({name, CommandMode::kAsync, [this, name, operation](Json args) -> CommandResult {
                      auto db = string_arg(args, name, "db");
                      if (!db) return std::unexpected(db.error());
                      auto query = string_arg(args, name, "query");
                      if (!query) return std::unexpected(query.error());
                      Json values = Json::array();
                      if (args.contains("values") && !args["values"].is_null()) {
                        // array_arg only checks the argument here; the array itself is moved out
                        // of args, which the handler owns because it takes them by value.
                        auto given = array_arg(args, name, "values");
                        if (!given) return std::unexpected(given.error());
                        values = std::move(args["values"]);
                      }
                      return (this->*operation)(*db, *query, values);
                    }});
  };
  statement_command("sql_execute", &SqlService::execute);
  statement_command("sql_select", &SqlService::select);
}

}  // namespace wrenmoor
