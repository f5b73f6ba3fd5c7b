#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "lib/command.hpp"
#include "openai_proxy/openai_error.hpp"

namespace wrenmoor {

// The failure a non-2xx reply stands for; none for 200 to 299. Of an error body only the error's
// `type` and `code` are read, and only to tell an account without quota (a billing error, which
// waiting does not mend) from a rate limit: both come as 429.
std::optional<OpenAiError> error_for_reply(long status, std::string_view body);

// `OpenAiChatResponse` from the body of a 2xx reply; `request_model` stands in for a reply
// without a model. A reply without content resolves too when it says why: the model's refusal
// (in `refusal`), or a finish reason of "length" or "content_filter"; the page words those.
// Fails with kInvalidResponse or kEmptyContent.
std::expected<Json, OpenAiError> read_chat_reply(std::string_view body,
                                                 std::string_view request_model);

}  // namespace wrenmoor
