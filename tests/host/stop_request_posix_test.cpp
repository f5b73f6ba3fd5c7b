// SIGINT and SIGTERM reach the stop callback, on a thread where it may do real work.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "serve/stop_request.hpp"

namespace wrenmoor {
namespace {

TEST(StopRequest, EverySigintAndSigtermCallsStopOffTheSignalledThread) {
  std::mutex mutex;
  std::condition_variable called;
  int calls = 0;
  std::thread::id caller;
  ASSERT_TRUE(on_stop_request([&] {
    std::lock_guard lock(mutex);
    ++calls;
    caller = std::this_thread::get_id();
    called.notify_all();
  }));

  for (const int signal : {SIGINT, SIGTERM}) {
    std::unique_lock lock(mutex);
    const int before = calls;
    lock.unlock();
    ASSERT_EQ(::raise(signal), 0);
    lock.lock();
    ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(10), [&] { return calls > before; }))
        << "signal " << signal;
    EXPECT_NE(caller, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace wrenmoor
