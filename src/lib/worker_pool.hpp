#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wrenmoor {

// The asynchronous runtime of the host: threads draining one queue. It starts with a few threads
// and adds one whenever a task would otherwise wait, up to a cap, so slow calls (a chat
// completion may take minutes) never hold back quick ones such as database batches.
class WorkerPool {
 public:
  WorkerPool(std::size_t initial_threads, std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  std::size_t thread_count();

 private:
  void start_thread();
  void work();

  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // threads not running a task
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace wrenmoor
