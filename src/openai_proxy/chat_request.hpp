#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.hpp"
#include "openai_proxy/openai_error.hpp"

namespace wrenmoor {

struct ChatMessage {
  std::string role;
  std::string content;
};

// The `request` argument of `openai_chat_completions`, with its defaults.
struct OpenAiChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  std::uint64_t timeout_ms = 120000;
  std::uint32_t max_tokens = 2048;
  bool json_object = true;
};

// The bridge's refusal of a missing or mistyped `request`, before the command body runs.
std::expected<OpenAiChatRequest, std::string> decode_chat_request(const Json& args,
                                                                  std::string_view command);

// The fixed small request that proves a key works.
OpenAiChatRequest connection_test_request();

// A checked request, ready to send.
struct ChatCall {
  std::string model;  // trimmed
  std::chrono::milliseconds time_limit;
  Json body;
};

// Checks the model and messages and clamps the limits; fails with kInvalidModelId or
// kMessagesRequired.
std::expected<ChatCall, OpenAiError> prepare_chat_call(const OpenAiChatRequest& request);

}  // namespace wrenmoor
