#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "lib/command_dispatcher.hpp"
#include "sql_service/migration.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor {

using ConfigDirResolver = std::function<std::expected<std::filesystem::path, std::string>()>;

// Maps a "sqlite:<file name>" URL to a file directly inside `directory`. Anything that could
// reach another folder (separators, "..", absolute paths) is refused.
std::expected<std::filesystem::path, std::string> database_path(
    std::string_view url, const std::filesystem::path& directory);

// The host SQL service: the page's reads and single writes on `sqlite:` URLs, with the
// migration list of each URL applied when it is first opened.
class SqlService {
 public:
  SqlService(ConfigDirResolver config_dir,
             std::map<std::string, std::span<const Migration>> migrations)
      : config_dir_(std::move(config_dir)), migrations_(std::move(migrations)) {}

  std::expected<std::string, std::string> load(std::string_view url);
  // Resolves with [rowsAffected, lastInsertId].
  std::expected<Json, std::string> execute(std::string_view url, std::string_view query,
                                           const Json& values);
  std::expected<Json, std::string> select(std::string_view url, std::string_view query,
                                          const Json& values);
  std::expected<Json, std::string> close(std::string_view url);

  // Runs `action` with the URL's connection closed (statements on it wait), then opens and
  // migrates the file again. When that fails the URL is no longer loaded: the next `load` tries
  // anew.
  std::expected<void, std::string> run_disconnected(
      std::string_view url, const std::function<std::expected<void, std::string>()>& action);

  void register_commands(CommandDispatcher& dispatcher);

 private:
  std::expected<std::unique_ptr<sqlite::Connection>, std::string> open_migrated(
      std::string_view url);
  struct Slot {
    std::mutex mutex;
    std::unique_ptr<sqlite::Connection> connection;
  };
  std::expected<std::shared_ptr<Slot>, std::string> loaded(std::string_view url);

  ConfigDirResolver config_dir_;
  std::map<std::string, std::span<const Migration>> migrations_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> open_;
};

}  // namespace wrenmoor
