/*
 * Keeps the current database value behind one mutex, with reads and writes both passed as
 * callbacks to with_lock. An exception in a callback sets poisoned_, which is not cleared again,
 * so later calls return an error.
 */
#include "app_sqlite/app_sqlite_state.hpp"

namespace wrenmoor {

std::expected<void, std::string> AppSqliteState::with_lock(const std::function<void()>& critical) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected("app sqlite lock poisoned");
  try {
    critical();
  } catch (...) {
    poisoned_ = true;
    throw;
  }
  return {};
}

std::expected<std::optional<AppSqliteValue>, std::string> AppSqliteState::snapshot() {
  std::optional<AppSqliteValue> copy;
  if (auto locked = with_lock([&] { copy = value_; }); !locked)
    return std::unexpected(locked.error());
  return copy;
}

std::expected<void, std::string> AppSqliteState::replace(AppSqliteValue value) {
  // The replaced pool closes once no running command still holds its handle.
  return with_lock([&] { value_ = std::move(value); });
}

}  // namespace wrenmoor
