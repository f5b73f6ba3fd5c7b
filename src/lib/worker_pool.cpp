/*
 * Runs queued tasks on threads that share one mutex-guarded queue, growing the pool when fewer
 * threads are idle than tasks are waiting.
 */
#include "lib/worker_pool.hpp"

#include <algorithm>

namespace wrenmoor {

WorkerPool::WorkerPool(std::size_t initial_threads, std::size_t max_threads)
    : max_threads_(std::max(max_threads, initial_threads)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < initial_threads; ++i) start_thread();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined here, while the members the workers use still exist.
  threads_.clear();
}

// The caller holds mutex_. The new thread counts as idle before it has run, so a submit arriving
// meanwhile does not start a second thread for the same task.
void WorkerPool::start_thread() {
  ++idle_;
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && threads_.size() < max_threads_) start_thread();
  }
  wake_.notify_one();
}

std::size_t WorkerPool::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Tasks still queued at shut-down are run, so every call is answered.
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    // Run without the lock, so other workers can take tasks and submit can add them meanwhile.
    task();
    lock.lock();
    ++idle_;
  }
}

}  // namespace wrenmoor
