#include "app_sqlite/connection_pool.hpp"

#include <algorithm>

namespace wrenmoor {

// A moved-from lease holds null pointers and so returns nothing.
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
  // The thread gets a raw pointer because a shared one would keep the pool from being destroyed.
  pool->closer_ =
      std::jthread([raw = pool.get()](std::stop_token stop) { raw->close_expired(stop); });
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
  // A connection that fails the probe is dropped and replaced below. leased_ is still false if
  // connecting fails, so a later caller can try again.
  if (idle_ && !idle_->query_integer("SELECT 1")) idle_.reset();
  if (!idle_) {
    auto fresh = connect();
    if (!fresh) return std::unexpected(fresh.error());
    idle_ = std::move(*fresh);
    connected_at_ = Clock::now();
  }
  leased_ = true;
  return Lease(shared_from_this(), std::move(idle_));
}

std::expected<void, std::string> ConnectionPool::run_disconnected(
    const std::function<std::expected<void, std::string>()>& action) {
  {
    std::unique_lock lock(mutex_);
    if (!returned_.wait_for(lock, settings_.acquire_timeout, [this] { return !leased_; })) {
      return std::unexpected("pool timed out while waiting for an open connection");
    }
    idle_.reset();
    leased_ = true;
  }
  auto result = action();
  {
    std::lock_guard lock(mutex_);
    leased_ = false;
  }
  returned_.notify_one();
  return result;
}

void ConnectionPool::release(std::unique_ptr<sqlite::Connection> connection) {
  bool wake_closer = false;
  {
    std::lock_guard lock(mutex_);
    // A connection left inside a transaction by a failure is not trusted again.
    if (sqlite3_get_autocommit(connection->handle())) idle_ = std::move(connection);
    idle_since_ = Clock::now();
    leased_ = false;
    // A closer waiting out a deadline finds the later one when it wakes; waking it on every
    // return would cost each batch a thread switch.
    wake_closer = closer_awaits_connection_ && idle_;
  }
  returned_.notify_one();
  if (wake_closer) idle_changed_.notify_all();
}

void ConnectionPool::close_expired(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!idle_) {
      closer_awaits_connection_ = true;
      idle_changed_.wait(lock, stop, [this] { return idle_ != nullptr; });
      closer_awaits_connection_ = false;
      continue;
    }
    const auto deadline =
        std::min(idle_since_ + settings_.idle_timeout, connected_at_ + settings_.max_lifetime);
    if (Clock::now() >= deadline) {
      idle_.reset();
      continue;
    }
    // Woken only by a stop (or at the deadline); a connection taken and returned meanwhile has a
    // later deadline, which the next turn of the loop computes.
    idle_changed_.wait_until(lock, stop, deadline, [] { return false; });
  }
}

}  // namespace wrenmoor
