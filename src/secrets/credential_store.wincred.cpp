// Credential store backend for Windows: generic credentials in Credential Manager.
//
// An address is stored as one generic credential whose target name is the service, a "/" and the
// account ("wrenmoor-company-os/provider:openai"), with the account as its user name; a service
// holding "/" is refused, so no two addresses share a target name. The secret is kept as its UTF-8
// bytes, without a terminator. Another build reads the same keys only if it keeps this mapping.
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <string>
#include <vector>

#include "lib/unicode_text.hpp"
#include "lib/wide_text.hpp"
#include "secrets/bounded_call.hpp"
#include "secrets/credential_store.hpp"

namespace wrenmoor {
namespace {

template <typename T>
using Outcome = std::expected<T, CredentialError>;

std::expected<std::wstring, CredentialError> target_name(const CredentialAddress& address) {
  if (address.service.find('/') != std::string::npos) {
    return std::unexpected(CredentialError::kFailed);
  }
  auto target = wide_from_utf8(address.service + "/" + address.account);
  if (!target) return std::unexpected(CredentialError::kFailed);
  return std::move(*target);
}

// A missing credential is told apart from every other failure, whose cause is not passed on.
CredentialError last_error() {
  return GetLastError() == ERROR_NOT_FOUND ? CredentialError::kNotFound : CredentialError::kFailed;
}

Outcome<void> write_credential(const CredentialAddress& address, const std::string& secret) {
  const auto target = target_name(address);
  const auto user = wide_from_utf8(address.account);
  if (!target || !user) return std::unexpected(CredentialError::kFailed);
  // Credential Manager refuses a blob past its limit; no key of ours comes near it.
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    return std::unexpected(CredentialError::kFailed);
  }
  std::vector<wchar_t> target_text(target->c_str(), target->c_str() + target->size() + 1);
  std::vector<wchar_t> user_text(user->c_str(), user->c_str() + user->size() + 1);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target_text.data();
  credential.UserName = user_text.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
  if (!CredWriteW(&credential, 0)) return std::unexpected(CredentialError::kFailed);
  return {};
}

Outcome<std::string> read_credential(const CredentialAddress& address) {
  const auto target = target_name(address);
  if (!target) return std::unexpected(CredentialError::kFailed);
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    return std::unexpected(last_error());
  }
  std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
  SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  // Only text written by this program is a key; anything else cannot be shown or sent.
  if (utf8_lossy(secret) != secret) {
    SecureZeroMemory(secret.data(), secret.size());
    return std::unexpected(CredentialError::kFailed);
  }
  return secret;
}

Outcome<void> remove_credential(const CredentialAddress& address) {
  const auto target = target_name(address);
  if (!target) return std::unexpected(CredentialError::kFailed);
  if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) return std::unexpected(last_error());
  return {};
}

// Credential Manager is local and answers at once, yet a call still runs on a thread of its own
// under the call limit, as the interface promises; an abandoned call cannot be cancelled and
// simply ends by itself.
class WincredCredentialStore final : public CredentialStore {
 public:
  explicit WincredCredentialStore(std::chrono::milliseconds call_limit) : call_limit_(call_limit) {}

  Outcome<void> write(const CredentialAddress& address, std::string_view secret) override {
    return run_bounded<void>(call_limit_, [address, secret = std::string(secret)]() mutable {
      auto outcome = write_credential(address, secret);
      SecureZeroMemory(secret.data(), secret.size());
      return outcome;
    });
  }

  Outcome<std::string> read(const CredentialAddress& address) override {
    return run_bounded<std::string>(call_limit_, [address] { return read_credential(address); });
  }

  Outcome<void> remove(const CredentialAddress& address) override {
    return run_bounded<void>(call_limit_, [address] { return remove_credential(address); });
  }

 private:
  std::chrono::milliseconds call_limit_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store(
    std::chrono::milliseconds call_limit) {
  return std::make_shared<WincredCredentialStore>(call_limit);
}

}  // namespace wrenmoor
