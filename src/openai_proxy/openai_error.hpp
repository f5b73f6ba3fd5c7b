#pragma once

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
  kMessagesRequired,
  kInvalidModelId,
  kHttpClient,
  // A failure that no other code names.
  kRequestFailed,
};

// The code, a colon, a blank and the message.
std::string openai_error_text(OpenAiError error);

}  // namespace wrenmoor
