/*
 * Turns each failure code of the proxy into the fixed text a command is rejected with, a
 * machine-readable code before the colon and a message after it. The rate-limit variant builds on
 * that same text and only adds a suffix, so both forms begin alike.
 */
#include "openai_proxy/openai_error.hpp"

#include <fmt/format.h>

namespace wrenmoor {

// The switch has no default label, so a compiler that checks enum switches can point out an
// enumerator added without a text.
std::string openai_error_text(OpenAiError error) {
  switch (error) {
    case OpenAiError::kAuth:
      return "openai_auth_error: OpenAI authentication failed";
    case OpenAiError::kBilling:
      return "openai_billing_error: OpenAI billing or quota error";
    case OpenAiError::kModel:
      return "openai_model_error: OpenAI model is not available for this key";
    case OpenAiError::kRateLimited:
      return "openai_rate_limited: OpenAI rate limited";
    case OpenAiError::kBadRequest:
      return "openai_bad_request: OpenAI rejected the request parameters";
    case OpenAiError::kRequestRejected:
      return "openai_request_rejected: OpenAI rejected the request";
    case OpenAiError::kServer:
      return "openai_server_error: OpenAI server error";
    case OpenAiError::kTimeout:
      return "openai_timeout: OpenAI request timed out";
    case OpenAiError::kNetwork:
      return "openai_network_error: OpenAI network error";
    case OpenAiError::kInvalidResponse:
      return "openai_invalid_response: OpenAI returned an invalid response";
    case OpenAiError::kEmptyContent:
      return "openai_empty_content: OpenAI returned empty content";
    case OpenAiError::kResponseTooLarge:
      return "openai_response_too_large: OpenAI response too large";
    case OpenAiError::kMessagesRequired:
      return "messages_required: messages required";
    case OpenAiError::kInvalidModelId:
      return "invalid_model_id: Invalid model id";
    case OpenAiError::kHttpClient:
      return "http_client_error: Failed to create HTTP client";
    // Leaves the switch for the shared return below, which also gives a value outside the
    // enumerators a text.
    case OpenAiError::kRequestFailed:
      break;
  }
  return "openai_request_failed: OpenAI request failed";
}

std::string rate_limited_text(std::optional<std::chrono::milliseconds> wait) {
  std::string text = openai_error_text(OpenAiError::kRateLimited);
  // A wait of 1500 ms appends " (retry after 1500 ms)"; a wait of zero is still a wait and is
  // appended too.
  if (wait) text += fmt::format(" (retry after {} ms)", wait->count());
  return text;
}

}  // namespace wrenmoor
