#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace wrenmoor {

// The proxy's failures; each rejects the command with one fixed text, never with the provider's
// error body or the transport's own error.
enum class OpenAiError {
  kAuth,
  kBilling,
  kModel,
  kRateLimited,
  kBadRequest,
  kRequestRejected,
  kServer,
  kTimeout,
  kNetwork,
  kInvalidResponse,
  kEmptyContent,
  // The reply body is longer than any reply within the token limit could be.
  kResponseTooLarge,
  kMessagesRequired,
  kInvalidModelId,
  kHttpClient,
  // A failure that no other code names.
  kRequestFailed,
};

// The code, a colon, a blank and the message.
std::string openai_error_text(OpenAiError error);

// The rate-limit text, followed by " (retry after <n> ms)" when the provider said how long to
// wait: the page waits that long before its next try, or tells the owner when to try again.
std::string rate_limited_text(std::optional<std::chrono::milliseconds> wait);

}  // namespace wrenmoor
