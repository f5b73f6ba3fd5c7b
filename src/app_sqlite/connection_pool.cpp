#include "app_sqlite/connection_pool.hpp"

namespace wrenmoor {

ConnectionPool::Lease::~Lease() {
  if (pool_ && connection_) pool_->release(std::move(connection_));
}

std::expected<std::shared_ptr<ConnectionPool>, std::string> ConnectionPool::open(
    PoolSettings settings) {
  std::shared_ptr<ConnectionPool> pool(new ConnectionPool(std::move(settings)));
  auto first = pool->connect();
  if (!first) return std::unexpected(first.error());
  pool->idle_ = std::move(*first);
  pool->connected_at_ = pool->idle_since_ = Clock::now();
  return pool;
}

std::expected<std::unique_ptr<sqlite::Connection>, std::string> ConnectionPool::connect() const {
  auto connection = sqlite::Connection::open(settings_.file, settings_.busy_timeout_ms,
                                             settings_.statement_cache);
  if (!connection) return connection;
  if (auto pragma = (*connection)->exec_script("PRAGMA foreign_keys = ON"); !pragma) {
    return std::unexpected(pragma.error());
  }
  return connection;
}

std::expected<ConnectionPool::Lease, std::string> ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  if (!returned_.wait_for(lock, settings_.acquire_timeout, [this] { return !leased_; })) {
    return std::unexpected("pool timed out while waiting for an open connection");
  }
  const auto now = Clock::now();
  if (idle_ &&
      (now - idle_since_ > settings_.idle_timeout || now - connected_at_ > settings_.max_lifetime ||
       !idle_->query_integer("SELECT 1"))) {
    idle_.reset();
  }
  if (!idle_) {
    auto fresh = connect();
    if (!fresh) return std::unexpected(fresh.error());
    idle_ = std::move(*fresh);
    connected_at_ = now;
  }
  leased_ = true;
  return Lease(shared_from_this(), std::move(idle_));
}

void ConnectionPool::release(std::unique_ptr<sqlite::Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    // A connection left inside a transaction by a failure is not trusted again.
    if (sqlite3_get_autocommit(connection->handle())) idle_ = std::move(connection);
    idle_since_ = Clock::now();
    leased_ = false;
  }
  returned_.notify_one();
}

}  // namespace wrenmoor
