#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "secrets/credential_store.hpp"

namespace wrenmoor {

// Runs one blocking credential-store call on a thread of its own, so a store that never answers
// costs the caller at most `limit`. An abandoned call runs on to its end, so it must own
// everything it touches; `abandon` runs when the wait ends without an answer (to cancel the call,
// where the store allows it).
template <typename T>
std::expected<T, CredentialError> run_bounded(
    std::chrono::milliseconds limit, std::function<std::expected<T, CredentialError>()> call,
    const std::function<void()>& abandon = {}) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::expected<T, CredentialError>> outcome;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, call = std::move(call)] {
      auto outcome = call();
      std::lock_guard lock(pending->mutex);
      pending->outcome = std::move(outcome);
      pending->done.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    return std::unexpected(CredentialError::kFailed);
  }
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_for(lock, limit, [&] { return pending->outcome.has_value(); })) {
    if (abandon) abandon();
    return std::unexpected(CredentialError::kFailed);
  }
  return std::move(*pending->outcome);
}

}  // namespace wrenmoor
