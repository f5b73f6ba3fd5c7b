#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_sqlite/connection_pool.hpp"

namespace wrenmoor {

struct AppSqliteValue {
  std::shared_ptr<ConnectionPool> pool;
  std::string path_fingerprint;
  std::string file_name;
};

// Empty until the page's first successful app_sql_init; each later init replaces the value.
// The lock is held only to copy or store the value, never across database work, and is marked
// broken when a holder fails while holding it.
class AppSqliteState {
 public:
  std::expected<std::optional<AppSqliteValue>, std::string> snapshot();
  std::expected<void, std::string> replace(AppSqliteValue value);

 private:
  std::expected<void, std::string> with_lock(const std::function<void()>& critical);

  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<AppSqliteValue> value_;
};

}  // namespace wrenmoor
