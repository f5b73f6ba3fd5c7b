/*
 * Makes callers of take wait on a condition variable until enough bytes are free; a lease's
 * destructor gives them back.
 */
#include "lib/byte_budget.hpp"

#include <algorithm>

namespace wrenmoor {

ByteBudget::Lease ByteBudget::take(std::size_t bytes) {
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return total_ - taken_ >= bytes; });
  taken_ += bytes;
  return Lease(*this, bytes);
}

void ByteBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    taken_ -= bytes;
  }
  // Waiters want different amounts, so all of them wake and check again.
  freed_.notify_all();
}

}  // namespace wrenmoor
