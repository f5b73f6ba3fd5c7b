#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "sqlite/sqlite_db.hpp"

namespace wrenmoor {

struct PoolSettings {
  std::filesystem::path file;
  int busy_timeout_ms = 5000;
  std::size_t statement_cache = 100;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
};

// The host's own pool of one connection with foreign keys enforced from connect on. Callers
// queue for the connection; it is checked before each use, and closed once it has been idle or
// open too long (the next caller opens a new one).
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  class Lease {
   public:
    Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<sqlite::Connection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    ~Lease();
    sqlite::Connection& operator*() const { return *connection_; }
    sqlite::Connection* operator->() const { return connection_.get(); }

   private:
    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<sqlite::Connection> connection_;
  };

  static std::expected<std::shared_ptr<ConnectionPool>, std::string> open(PoolSettings settings);

  std::expected<Lease, std::string> acquire();

  // Waits for the connection like `acquire`, closes it and runs `action` while no connection is
  // open; the next caller connects afresh (to whatever file then lies at the path).
  std::expected<void, std::string> run_disconnected(
      const std::function<std::expected<void, std::string>()>& action);

 private:
  explicit ConnectionPool(PoolSettings settings) : settings_(std::move(settings)) {}
  std::expected<std::unique_ptr<sqlite::Connection>, std::string> connect() const;
  void release(std::unique_ptr<sqlite::Connection> connection);
  void close_expired(std::stop_token stop);

  using Clock = std::chrono::steady_clock;
  PoolSettings settings_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::condition_variable_any idle_changed_;
  bool leased_ = false;
  std::unique_ptr<sqlite::Connection> idle_;
  Clock::time_point connected_at_;
  Clock::time_point idle_since_;
  bool closer_awaits_connection_ = false;
  // Last, so it is stopped before the members it reads are destroyed.
  std::jthread closer_;
};

}  // namespace wrenmoor
