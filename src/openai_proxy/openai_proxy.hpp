#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "lib/command_dispatcher.hpp"
#include "openai_proxy/chat_request.hpp"
#include "openai_proxy/http_transport.hpp"
#include "secrets/credential_store.hpp"

namespace wrenmoor {

// The longest reply body read: at the 16000-token limit this is 65 bytes a token, several
// times what a reply of JSON-escaped text takes. A longer body is refused unread.
inline constexpr std::size_t kMaxReplyBodyBytes = 1024 * 1024;

// `openai_chat_completions` and `openai_connection_test`: relays one chat request to the OpenAI
// API with the key from the credential store, which never leaves the host. Stateless: every call
// reads the key afresh and uses a client of its own.
class OpenAiProxy {
 public:
  // `base_url` as checked by `checked_openai_base_url`.
  OpenAiProxy(std::shared_ptr<CredentialStore> store,
              std::shared_ptr<const HttpTransport> transport, std::string base_url)
      : store_(std::move(store)),
        transport_(std::move(transport)),
        base_url_(std::move(base_url)) {}

  CommandResult chat(const OpenAiChatRequest& request) const;

  void register_commands(CommandDispatcher& dispatcher) const;

 private:
  std::shared_ptr<CredentialStore> store_;
  std::shared_ptr<const HttpTransport> transport_;
  std::string base_url_;
};

}  // namespace wrenmoor
