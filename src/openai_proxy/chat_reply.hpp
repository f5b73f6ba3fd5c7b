#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "lib/command.hpp"
#include "openai_proxy/openai_error.hpp"

namespace wrenmoor {

// The failure a non-2xx status stands for; none for 200 to 299. The body of an error reply is
// never examined.
std::optional<OpenAiError> error_for_status(long status);

// `OpenAiChatResponse` from the body of a 2xx reply; `request_model` stands in for a reply
// without a model. Fails with kInvalidResponse or kEmptyContent.
std::expected<Json, OpenAiError> read_chat_reply(std::string_view body,
                                                 std::string_view request_model);

}  // namespace wrenmoor
