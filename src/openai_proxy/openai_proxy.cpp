#include "openai_proxy/openai_proxy.hpp"

#include <algorithm>

#include "openai_proxy/chat_reply.hpp"
#include "openai_proxy/reply_headers.hpp"
#include "secrets/provider_secret.hpp"

namespace wrenmoor {
namespace {

constexpr std::string_view kProvider = "openai";
constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";

// A control character in the key would end the Authorization header early and let the rest of
// the key pass for headers (or a request) of its own.
bool fits_in_a_header(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

CommandResult reject(OpenAiError error) {
  return std::unexpected(openai_error_text(error));
}

OpenAiError error_for_failure(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::kNoClient:
      return OpenAiError::kHttpClient;
    case TransportFailure::kTimedOut:
      return OpenAiError::kTimeout;
    case TransportFailure::kTooLarge:
      return OpenAiError::kResponseTooLarge;
    case TransportFailure::kCannotConnect:
    case TransportFailure::kNetwork:
      break;
  }
  return OpenAiError::kNetwork;
}

}  // namespace

CommandResult OpenAiProxy::chat(const OpenAiChatRequest& request) const {
  // The key is read first, so a missing key wins over any fault of the request.
  auto key = read_provider_key(*store_, kProvider);
  if (!key) return std::unexpected(secret_error_text(key.error()));
  auto call = prepare_chat_call(request);
  if (!call) return reject(call.error());
  if (!fits_in_a_header(*key)) return reject(OpenAiError::kRequestFailed);

  auto reply = transport_->post_json({.url = base_url_ + std::string(kChatCompletionsPath),
                                      .bearer_token = std::move(*key),
                                      .body = call->body.dump(),
                                      .time_limit = call->time_limit,
                                      .max_body_bytes = kMaxReplyBodyBytes});
  if (!reply) return reject(error_for_failure(reply.error()));
  if (auto refused = error_for_reply(reply->status, reply->body)) {
    if (*refused == OpenAiError::kRateLimited) {
      return std::unexpected(rate_limited_text(retry_wait(reply->headers)));
    }
    return reject(*refused);
  }
  auto response = read_chat_reply(reply->body, call->model);
  // Without a length, a connection lost mid-body leaves a body cut short: a network failure,
  // worth another try, not a reply the provider meant.
  if (!response && response.error() == OpenAiError::kInvalidResponse && reply->body_ends_at_close) {
    return reject(OpenAiError::kNetwork);
  }
  if (!response) return reject(response.error());
  return std::move(*response);
}

void OpenAiProxy::register_commands(CommandDispatcher& dispatcher) const {
  // Each task holds its own copy of the proxy, so a call still running at shut-down touches
  // nothing that has been destroyed.
  dispatcher.add({"openai_chat_completions", CommandMode::kAsync,
                  [proxy = *this](const Json& args) -> CommandResult {
                    auto request = decode_chat_request(args, "openai_chat_completions");
                    if (!request) return std::unexpected(request.error());
                    return proxy.chat(*request);
                  }});
  dispatcher.add({"openai_connection_test", CommandMode::kAsync,
                  [proxy = *this](const Json&) { return proxy.chat(connection_test_request()); }});
}

}  // namespace wrenmoor
