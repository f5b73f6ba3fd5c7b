/*
 * Turns a provider name into the credential store address of its key, and reads, checks and masks
 * such keys. Callers pass a raw provider name to open_provider_entry, which normalizes it, so
 * spellings that differ only in case or outer space reach the same entry. read_provider_key builds
 * on that and maps the store's errors to SecretError, which secret_error_text turns into the text
 * a command rejects with. Nothing here keeps state between calls.
 */
#include "secrets/provider_secret.hpp"

#include <algorithm>
#include <optional>

#include "lib/unicode_text.hpp"

namespace wrenmoor {
namespace {

constexpr std::size_t kMaxProviderIdBytes = 64;
constexpr std::size_t kHintCharacters = 4;
// KELVIN SIGN, the one character outside ASCII whose lower case is an ASCII letter ("k").
constexpr std::string_view kKelvinSign = "\u212A";

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The full Unicode lower case of `text` when that is ASCII; any other character makes the id
// invalid anyway, so it is reported as absent.
std::optional<std::string> ascii_lower_case(std::string_view text) {
  std::string lower;
  while (!text.empty()) {
    // Must come before the test for bytes of 0x80 and above, which would otherwise turn this
    // three-byte character away. It shrinks to one byte, so the length limit on ids applies to the
    // lowered text.
    if (text.starts_with(kKelvinSign)) {
      lower += 'k';
      text.remove_prefix(kKelvinSign.size());
      continue;
    }
    const auto c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) return std::nullopt;
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    text.remove_prefix(1);
  }
  return lower;
}

}  // namespace

std::string secret_error_text(SecretError error) {
  switch (error) {
    case SecretError::kEmpty:
      return "secret_empty: API key is empty";
    case SecretError::kTooLong:
      return "secret_too_long: API key too long";
    case SecretError::kControlCharacters:
      return "secret_invalid: API key contains control characters";
    case SecretError::kInvalidProviderId:
      return "invalid_provider_id: Invalid provider id";
    case SecretError::kNotConfigured:
      return "secret_not_configured: API key not configured";
    case SecretError::kStoreFailed:
      break;
  }
  return "secret_store_failed: Credential store operation failed";
}

bool has_control_characters(std::string_view key) {
  // Going byte by byte is enough for UTF-8, since bytes below 0x80 never occur inside a longer
  // sequence. A no-break space (C2 A0) passes, while C2 85 is caught.
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080-U+009F are C2 80-C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(key[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

std::expected<ProviderEntry, SecretError> open_provider_entry(std::string_view provider) {
  // For example, " OpenAI " becomes the id "openai" and the account "provider:openai".
  auto id = ascii_lower_case(trim_unicode_space(provider));
  // The empty test is needed because all_of is true for an empty range. A missing id is ruled out
  // first, so the later tests may dereference it.
  if (!id || id->empty() || id->size() > kMaxProviderIdBytes ||
      !std::ranges::all_of(*id, is_id_character)) {
    return std::unexpected(SecretError::kInvalidProviderId);
  }
  // Copies the id into the account before the next line moves it away.
  CredentialAddress address{std::string(kCredentialService), "provider:" + *id};
  return ProviderEntry{std::move(*id), std::move(address)};
}

std::string masked_hint(std::string_view key) {
  const std::string_view trimmed = trim_unicode_space(key);
  if (trimmed.empty()) return {};
  // A key this short would be shown whole by its last four characters, so only the stars are
  // returned. "abcd" gives "****" and "abcde" gives "****bcde". Counting code points keeps a
  // multi-byte character from being cut.
  if (count_code_points(trimmed) <= kHintCharacters) return "****";
  return "****" + std::string(last_code_points(trimmed, kHintCharacters));
}

std::expected<std::string, SecretError> read_provider_key(CredentialStore& store,
                                                          std::string_view provider) {
  auto entry = open_provider_entry(provider);
  if (!entry) return std::unexpected(entry.error());
  auto key = store.read(entry->address);
  if (!key) {
    // Only a missing entry counts as not configured; a store that fails or times out must not look
    // like a key that was never set.
    return std::unexpected(key.error() == CredentialError::kNotFound ? SecretError::kNotConfigured
                                                                     : SecretError::kStoreFailed);
  }
  return std::move(*key);
}

}  // namespace wrenmoor
