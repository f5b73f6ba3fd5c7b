/*
 * Sorts a chat completion's HTTP answer into an error kind or a reduced JSON reply with camel-case
 * keys. `error_for_reply` judges the status, looking into the body only for 429; `read_chat_reply`
 * never sees the status, so the caller has to rule out an error first. Fields of the wrong type
 * are mostly treated as missing, so an odd reply still yields what can be read from it.
 */
#include "openai_proxy/chat_reply.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "lib/json_text.hpp"
#include "openai_proxy/json_integer.hpp"

namespace wrenmoor {
namespace {

// A count that is missing or not an unsigned 32-bit integer is 0.
std::uint32_t token_count(const Json& usage, std::string_view key) {
  const auto it = usage.find(key);
  const auto value = it == usage.end() ? std::nullopt : non_negative_integer(*it);
  // A count above 4294967295 becomes 0 instead of wrapping to a misleading small number.
  return !value || *value > std::numeric_limits<std::uint32_t>::max()
             ? 0
             : static_cast<std::uint32_t>(*value);
}

Json token_usage(const Json& usage) {
  // A `usage` that is present but not an object, such as null, gives three zeros;
  // `read_chat_reply` answers null only when the key is absent.
  const Json counts = usage.is_object() ? usage : Json::object();
  return {{"promptTokens", token_count(counts, "prompt_tokens")},
          {"completionTokens", token_count(counts, "completion_tokens")},
          {"totalTokens", token_count(counts, "total_tokens")}};
}

// The value at `key` of `object` when `object` is an object holding a string there.
const Json* string_at(const Json& object, std::string_view key) {
  // The pointer returned leads into `object` and is valid only as long as that value lives
  // unchanged.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

// Error bodies are a few hundred bytes; a larger one is not worth parsing for two fields.
constexpr std::size_t kMaxErrorBodyBytes = 16 * 1024;

bool says_no_quota(std::string_view body) {
  // A body over the limit counts as no quota message, so a 429 with one is reported as rate
  // limiting.
  if (body.size() > kMaxErrorBodyBytes) return false;
  const auto parsed = parse_json_text(body);
  if (!parsed || !parsed->is_object()) return false;
  const auto error = parsed->find("error");
  if (error == parsed->end()) return false;
  // Either field is enough. `string_at` also copes with an `error` that is a plain string, finding
  // nothing in it.
  return std::ranges::any_of(std::array{"type", "code"}, [&](const char* key) {
    const Json* value = string_at(*error, key);
    return value && *value == "insufficient_quota";
  });
}

const std::string& text_of(const Json* value) {
  // `value` must be non-null and hold a string, as the non-null results of `string_at` do; get_ref
  // throws for another type.
  return value->get_ref<const std::string&>();
}

bool is_cut_short(const Json* finish_reason) {
  return finish_reason &&
         (text_of(finish_reason) == "length" || text_of(finish_reason) == "content_filter");
}

}  // namespace

std::optional<OpenAiError> error_for_reply(long status, std::string_view body) {
  if (status >= 200 && status <= 299) return std::nullopt;
  switch (status) {
    case 400:
    case 422:
      return OpenAiError::kBadRequest;
    case 401:
    case 403:
      return OpenAiError::kAuth;
    case 402:
      return OpenAiError::kBilling;
    case 404:
      return OpenAiError::kModel;
    case 408:
    case 504:
      return OpenAiError::kTimeout;
    case 429:
      // Status 429 covers both too many requests and a used-up quota, and only the body tells them
      // apart.
      return says_no_quota(body) ? OpenAiError::kBilling : OpenAiError::kRateLimited;
    default:
      // 503 is a server error here, while 504 was already taken as a timeout above. Whatever is
      // left, such as 302 or 418, counts as rejected.
      return status >= 500 && status <= 599 ? OpenAiError::kServer : OpenAiError::kRequestRejected;
  }
}

std::expected<Json, OpenAiError> read_chat_reply(std::string_view body,
                                                 std::string_view request_model) {
  const auto parsed = parse_json_text(body);
  if (!parsed) return std::unexpected(OpenAiError::kInvalidResponse);
  const Json& reply = *parsed;

  // On a reply that is not an object, find returns end(), so a body of `[]` is reported as empty
  // content, not as an invalid response.
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) {
    return std::unexpected(OpenAiError::kEmptyContent);
  }
  const Json& first = choices->front();
  // A named object for `message` to refer to when there is none; the lookups below then find
  // nothing.
  const Json empty = Json::object();
  const auto message_at = first.is_object() ? first.find("message") : first.end();
  const Json& message = message_at == first.end() ? empty : *message_at;
  const Json* content = string_at(message, "content");
  const Json* refusal = string_at(message, "refusal");
  const Json* finish_reason = string_at(first, "finish_reason");
  const bool has_content = content && !text_of(content).empty();
  const bool has_refusal = refusal && !text_of(refusal).empty();
  // A reply without text is still accepted when it was cut short: finish reason "length" with null
  // content gives an empty `content`, whereas "stop" gives kEmptyContent.
  if (!has_content && !has_refusal && !is_cut_short(finish_reason)) {
    return std::unexpected(OpenAiError::kEmptyContent);
  }

  const Json* model = string_at(reply, "model");
  const auto usage = reply.find("usage");
  Json response = Json::object();
  response["content"] = has_content ? *content : Json("");
  // Falls back to the model that was asked for when the reply names none.
  response["model"] = model ? *model : Json(request_model);
  response["usage"] = usage == reply.end() ? Json(nullptr) : token_usage(*usage);
  response["finishReason"] = finish_reason ? *finish_reason : Json(nullptr);
  response["refusal"] = has_refusal ? *refusal : Json(nullptr);
  return response;
}

}  // namespace wrenmoor
