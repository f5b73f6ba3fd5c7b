#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "lib/command_dispatcher.hpp"
#include "openai_proxy/chat_request.hpp"
#include "openai_proxy/host_resolver.hpp"
#include "openai_proxy/http_transport.hpp"

namespace wrenmoor {

// The owner's choice of a chat-completions server on this computer, as stored with the provider
// settings. The page writes it; the host reads it afresh for every call and checks it each time.
struct LocalAiSettings {
  std::string base_url;
  std::string model_id;
  std::uint64_t timeout_ms = 120000;
};
using LocalAiSettingsSource = std::function<std::expected<LocalAiSettings, std::string>()>;

// `local_ai_chat_completions`, `local_ai_connection_test` and `local_ai_models`: relays to a
// server on loopback at the stored address. It holds no credential store, so no key can reach
// that server, and it needs none, so it works on a desktop without a keyring.
class LocalAiProxy {
 public:
  LocalAiProxy(LocalAiSettingsSource settings, std::shared_ptr<const HttpTransport> transport,
               HostResolver resolve = resolve_with_system)
      : settings_(std::move(settings)),
        transport_(std::move(transport)),
        resolve_(std::move(resolve)) {}

  CommandResult chat(const OpenAiChatRequest& request) const;
  CommandResult connection_test() const;
  // {"models": [ids in the server's order]}.
  CommandResult models() const;

  void register_commands(CommandDispatcher& dispatcher) const;

 private:
  std::expected<std::string, std::string> checked_base_url(const LocalAiSettings& settings) const;

  LocalAiSettingsSource settings_;
  std::shared_ptr<const HttpTransport> transport_;
  HostResolver resolve_;
};

}  // namespace wrenmoor
