#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace wrenmoor {

// A number of bytes shared by concurrent work: `take` waits until the bytes asked for are free
// and holds them until the returned lease ends. A request larger than the whole budget takes all
// of it, so it waits for the others but is never refused.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t bytes) : total_(bytes) {}

  class Lease {
   public:
    Lease(ByteBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (budget_ != nullptr) budget_->give_back(bytes_);
    }

   private:
    ByteBudget* budget_;
    std::size_t bytes_;
  };

  Lease take(std::size_t bytes);

 private:
  void give_back(std::size_t bytes);

  std::mutex mutex_;
  std::condition_variable freed_;
  const std::size_t total_;
  std::size_t taken_ = 0;
};

}  // namespace wrenmoor
