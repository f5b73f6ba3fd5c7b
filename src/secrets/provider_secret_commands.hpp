#pragma once

#include <memory>
#include <string_view>

#include "lib/command_dispatcher.hpp"
#include "secrets/credential_store.hpp"

namespace wrenmoor {

// `provider_secret_set`, `provider_secret_delete` and `provider_secret_status`: the page learns
// whether a key is stored and a masked hint of it, never the key.
class ProviderSecretCommands {
 public:
  explicit ProviderSecretCommands(std::shared_ptr<CredentialStore> store)
      : store_(std::move(store)) {}

  CommandResult set(std::string_view provider, std::string_view api_key);
  CommandResult remove(std::string_view provider);
  CommandResult status(std::string_view provider);

  void register_commands(CommandDispatcher& dispatcher);

 private:
  std::shared_ptr<CredentialStore> store_;
};

}  // namespace wrenmoor
