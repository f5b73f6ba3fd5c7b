/*
 * Carries out the commands that set, delete and query a provider's API key in the credential
 * store. Each handler takes its string arguments from the JSON, then set, remove or status
 * resolves the provider to an entry and makes one store call. Success is answered with the same
 * status object in all three, which holds a masked hint and never the key itself.
 */
#include "secrets/provider_secret_commands.hpp"

#include <optional>

#include "lib/command_args.hpp"
#include "lib/unicode_text.hpp"
#include "secrets/provider_secret.hpp"

namespace wrenmoor {
namespace {

// `SecretStatus`; a key is configured exactly when it has a hint.
Json secret_status(const std::string& provider_id, const std::optional<std::string>& hint) {
  Json status = Json::object();
  status["providerId"] = provider_id;
  status["configured"] = hint.has_value();
  // The field is always present, as null when there is no key.
  status["maskedHint"] = hint ? Json(*hint) : Json(nullptr);
  return status;
}

CommandResult reject(SecretError error) {
  return std::unexpected(secret_error_text(error));
}

// Registers a command whose only argument is `provider`.
void add_provider_command(CommandDispatcher& dispatcher, std::string name,
                          std::function<CommandResult(std::string_view)> run) {
  // The handler keeps its own copy of the name, because string_arg needs it on each call, long
  // after this function has returned.
  dispatcher.add(
      {name, CommandMode::kInline, [name, run = std::move(run)](const Json& args) -> CommandResult {
         auto provider = string_arg(args, name, "provider");
         if (!provider) return std::unexpected(provider.error());
         return run(*provider);
       }});
}

}  // namespace

CommandResult ProviderSecretCommands::set(std::string_view provider, std::string_view api_key) {
  // The key is checked before the provider id.
  const std::string_view key = trim_unicode_space(api_key);
  // The checks see the trimmed key, so outer space does not count towards the limit: 512 bytes
  // between blanks pass, 513 do not. The limit is in bytes, not characters.
  if (key.empty()) return reject(SecretError::kEmpty);
  if (key.size() > kMaxApiKeyBytes) return reject(SecretError::kTooLong);
  if (has_control_characters(key)) return reject(SecretError::kControlCharacters);
  auto entry = open_provider_entry(provider);
  if (!entry) return reject(entry.error());
  // Stores the trimmed key, the same text the hint below is made from, so no read back is needed.
  if (!store_->write(entry->address, key)) return reject(SecretError::kStoreFailed);
  return secret_status(entry->provider_id, masked_hint(key));
}

CommandResult ProviderSecretCommands::remove(std::string_view provider) {
  auto entry = open_provider_entry(provider);
  if (!entry) return reject(entry.error());
  auto removed = store_->remove(entry->address);
  // Deleting a key that is not there succeeds, so the command can be repeated and ends in the same
  // unconfigured status.
  if (!removed && removed.error() != CredentialError::kNotFound) {
    return reject(SecretError::kStoreFailed);
  }
  return secret_status(entry->provider_id, std::nullopt);
}

CommandResult ProviderSecretCommands::status(std::string_view provider) {
  auto entry = open_provider_entry(provider);
  if (!entry) return reject(entry.error());
  // The whole key is read just to make its hint, so this also shows whether the store answers.
  auto key = store_->read(entry->address);
  // A missing key is a normal answer here, reported as not configured; other store errors reject
  // the command.
  if (!key && key.error() != CredentialError::kNotFound) return reject(SecretError::kStoreFailed);
  return secret_status(entry->provider_id, key ? std::optional(masked_hint(*key)) : std::nullopt);
}

void ProviderSecretCommands::register_commands(CommandDispatcher& dispatcher) {
  // The handlers registered here hold a plain pointer to this object, so it must stay alive and in
  // place for as long as the dispatcher can run them.
  dispatcher.add(
      {"provider_secret_set", CommandMode::kInline, [this](const Json& args) -> CommandResult {
         auto provider = string_arg(args, "provider_secret_set", "provider");
         if (!provider) return std::unexpected(provider.error());
         auto api_key = string_arg(args, "provider_secret_set", "apiKey");
         if (!api_key) return std::unexpected(api_key.error());
         return set(*provider, *api_key);
       }});
  add_provider_command(dispatcher, "provider_secret_delete",
                       [this](std::string_view provider) { return remove(provider); });
  add_provider_command(dispatcher, "provider_secret_status",
                       [this](std::string_view provider) { return status(provider); });
}

}  // namespace wrenmoor
