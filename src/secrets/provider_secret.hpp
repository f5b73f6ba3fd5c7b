#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "secrets/credential_store.hpp"

namespace wrenmoor {

enum class SecretError {
  kEmpty,
  kTooLong,
  kControlCharacters,
  kInvalidProviderId,
  kNotConfigured,
  kStoreFailed,
};

// The text a command rejects with: the code, a colon, a blank and the message.
std::string secret_error_text(SecretError error);

inline constexpr std::string_view kCredentialService = "wrenmoor-company-os";
inline constexpr std::size_t kMaxApiKeyBytes = 512;

// The credential entry of one provider.
struct ProviderEntry {
  // Trimmed, lower-cased, 1 to 64 bytes of ASCII letters, digits, "-" and "_".
  std::string provider_id;
  CredentialAddress address;
};

// Fails with kInvalidProviderId.
std::expected<ProviderEntry, SecretError> open_provider_entry(std::string_view provider);

// Whether `key` (UTF-8) holds a control character (U+0000-U+001F, U+007F-U+009F). No real key
// does; the credential store would cut it at a NUL, and an HTTP header would end at a line break.
bool has_control_characters(std::string_view key);

// "****" and the key's last four characters, or only "****" for a key of four or fewer.
std::string masked_hint(std::string_view key);

// The key stored for `provider`: kNotConfigured when there is none, kStoreFailed when the store
// fails, kInvalidProviderId for a malformed provider.
std::expected<std::string, SecretError> read_provider_key(CredentialStore& store,
                                                          std::string_view provider);

}  // namespace wrenmoor
