/*
 * Keeps secrets in a map behind one mutex, keyed by service and account together, and answers
 * through std::expected. Writing replaces an earlier secret, reading hands back a copy, and both
 * reading and removing give kNotFound when the address has no entry. The failing flag is fixed at
 * construction and tested before the map is touched, so a failing store never holds anything and
 * answers kFailed even for unknown addresses.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "secrets/credential_store.hpp"

namespace wrenmoor::testing {

// A credential store in memory, for code that only needs some store; `failing` makes every call
// fail as an unreachable store would.
class InMemoryCredentialStore final : public CredentialStore {
 public:
  explicit InMemoryCredentialStore(bool failing = false) : failing_(failing) {}

  std::expected<void, CredentialError> write(const CredentialAddress& address,
                                             std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (failing_) return std::unexpected(CredentialError::kFailed);
    secrets_[key(address)] = secret;
    return {};
  }

  std::expected<std::string, CredentialError> read(const CredentialAddress& address) override {
    std::lock_guard lock(mutex_);
    if (failing_) return std::unexpected(CredentialError::kFailed);
    const auto it = secrets_.find(key(address));
    if (it == secrets_.end()) return std::unexpected(CredentialError::kNotFound);
    return it->second;
  }

  std::expected<void, CredentialError> remove(const CredentialAddress& address) override {
    std::lock_guard lock(mutex_);
    if (failing_) return std::unexpected(CredentialError::kFailed);
    if (secrets_.erase(key(address)) == 0) return std::unexpected(CredentialError::kNotFound);
    return {};
  }

 private:
  // The newline keeps the parts apart: "ab" with "c" and "a" with "bc" would share one entry if
  // simply joined. This relies on service names holding no newline.
  static std::string key(const CredentialAddress& address) {
    return address.service + '\n' + address.account;
  }

  bool failing_;
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace wrenmoor::testing
