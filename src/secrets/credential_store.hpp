#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace wrenmoor {

// Where one secret lives in the operating system's credential store.
struct CredentialAddress {
  std::string service;
  std::string account;
};

enum class CredentialError {
  // Nothing is stored at the address.
  kNotFound,
  // The store could not be reached, did not answer in time, or refused the operation.
  kFailed,
};

// The operating system's credential store, one secret per address. Backends never log a secret
// or keep it after a call, and answer within a bounded time even when the store stays silent.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Replaces whatever the address held.
  virtual std::expected<void, CredentialError> write(const CredentialAddress& address,
                                                     std::string_view secret) = 0;
  virtual std::expected<std::string, CredentialError> read(const CredentialAddress& address) = 0;
  virtual std::expected<void, CredentialError> remove(const CredentialAddress& address) = 0;
};

inline constexpr std::chrono::milliseconds kCredentialCallLimit{5000};

// The platform's store; each backend file defines it. A call that takes longer than `call_limit`
// fails with kFailed.
std::shared_ptr<CredentialStore> make_system_credential_store(
    std::chrono::milliseconds call_limit = kCredentialCallLimit);

}  // namespace wrenmoor
