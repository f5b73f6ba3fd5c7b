/*
 * Prepares a chat completion call in two stages. Decoding checks the JSON types of the argument
 * and fills a request struct; preparation then judges the values, trims the model id, clamps the
 * limits and builds the body to send. Decoding fails with a text naming the field at fault,
 * preparation with an OpenAiError. The connection test request is built directly as a struct, so
 * it needs only the second stage.
 */
#include "openai_proxy/chat_request.hpp"

#include <algorithm>
#include <limits>

#include "lib/command_args.hpp"
#include "lib/unicode_text.hpp"
#include "openai_proxy/json_integer.hpp"

namespace wrenmoor {
namespace {

// Counted in UTF-8 bytes after trimming, so an id with non-ASCII letters reaches the limit with
// fewer characters.
constexpr std::size_t kMaxModelIdBytes = 128;
constexpr std::uint64_t kMinTimeoutMs = 1000;
constexpr std::uint64_t kMaxTimeoutMs = 600000;
constexpr std::uint32_t kMinMaxTokens = 1;
constexpr std::uint32_t kMaxMaxTokens = 16000;
constexpr double kTemperature = 0.4;

// The field of `request` named `key`, or null when it is absent or null.
const Json* optional_field(const Json& request, std::string_view key) {
  const auto it = request.find(key);
  // Treating null as absent lets an explicit null keep a field's default. The pointer leads into
  // `request`.
  return it == request.end() || it->is_null() ? nullptr : &*it;
}

std::expected<std::vector<ChatMessage>, std::string> decode_messages(const Json& messages) {
  if (!messages.is_array()) return std::unexpected("`messages` must be an array");
  std::vector<ChatMessage> decoded;
  for (const Json& message : messages) {
    // An element that is not an object yields two null pointers, so the one check below covers
    // every malformed shape. Any string is accepted as a role.
    const Json* role = message.is_object() ? optional_field(message, "role") : nullptr;
    const Json* content = message.is_object() ? optional_field(message, "content") : nullptr;
    if (role == nullptr || !role->is_string() || content == nullptr || !content->is_string()) {
      return std::unexpected("each message needs a string `role` and a string `content`");
    }
    decoded.push_back({role->get<std::string>(), content->get<std::string>()});
  }
  return decoded;
}

std::expected<OpenAiChatRequest, std::string> decode_request_object(const Json& request) {
  // Starts with the struct's defaults; each optional field replaces its default only when it is
  // present.
  OpenAiChatRequest decoded;
  const Json* model = optional_field(request, "model");
  if (model == nullptr || !model->is_string()) return std::unexpected("`model` must be a string");
  decoded.model = model->get<std::string>();
  const Json* messages = optional_field(request, "messages");
  if (messages == nullptr) return std::unexpected("`messages` must be an array");
  auto decoded_messages = decode_messages(*messages);
  if (!decoded_messages) return std::unexpected(decoded_messages.error());
  decoded.messages = std::move(*decoded_messages);
  if (const Json* timeout = optional_field(request, "timeoutMs")) {
    const auto value = non_negative_integer(*timeout);
    if (!value) return std::unexpected("`timeoutMs` must be a non-negative integer");
    decoded.timeout_ms = *value;
  }
  if (const Json* tokens = optional_field(request, "maxTokens")) {
    const auto value = non_negative_integer(*tokens);
    // Checked before the narrowing cast, which would turn 4294967297 into 1.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected("`maxTokens` must be a non-negative 32-bit integer");
    }
    decoded.max_tokens = static_cast<std::uint32_t>(*value);
  }
  if (const Json* json_object = optional_field(request, "jsonObject")) {
    if (!json_object->is_boolean()) return std::unexpected("`jsonObject` must be a boolean");
    decoded.json_object = json_object->get<bool>();
  }
  return decoded;
}

}  // namespace

std::expected<OpenAiChatRequest, std::string> decode_chat_request(const Json& args,
                                                                  std::string_view command) {
  auto request = object_arg(args, command, "request");
  if (!request) return std::unexpected(request.error());
  auto decoded = decode_request_object(**request);
  // Field errors gain the command and argument name here, while an error from object_arg is passed
  // on as it is.
  if (!decoded) return std::unexpected(invalid_arg(command, "request", decoded.error()));
  return decoded;
}

// Both limits lie inside the clamping ranges, so prepare_chat_call leaves them as they are.
OpenAiChatRequest connection_test_request() {
  return {.model = "gpt-4o-mini",
          .messages = {{"user", R"(Reply with JSON: {"ok":true})"}},
          .timeout_ms = 30000,
          .max_tokens = 32,
          .json_object = true};
}

std::expected<ChatCall, OpenAiError> prepare_chat_call(const OpenAiChatRequest& request) {
  const std::string model(trim_unicode_space(request.model));
  // Judged after trimming, so a model of white space alone is refused as empty.
  if (model.empty() || model.size() > kMaxModelIdBytes) {
    return std::unexpected(OpenAiError::kInvalidModelId);
  }
  if (request.messages.empty()) return std::unexpected(OpenAiError::kMessagesRequired);

  Json messages = Json::array();
  for (const auto& message : request.messages) {
    // A braced list of pairs that each start with a string becomes a JSON object, here with two
    // keys.
    messages.push_back({{"role", message.role}, {"content", message.content}});
  }
  // Out-of-range limits are moved to the nearer bound, not refused: a max_tokens of 0 is sent as 1
  // and 50000 as 16000. The time limit below is treated the same way.
  Json body = {{"model", model},
               {"messages", std::move(messages)},
               {"max_tokens", std::clamp(request.max_tokens, kMinMaxTokens, kMaxMaxTokens)},
               {"temperature", kTemperature}};
  if (request.json_object) body["response_format"] = {{"type", "json_object"}};
  const auto time_limit =
      std::chrono::milliseconds(std::clamp(request.timeout_ms, kMinTimeoutMs, kMaxTimeoutMs));
  return ChatCall{model, time_limit, std::move(body)};
}

}  // namespace wrenmoor
