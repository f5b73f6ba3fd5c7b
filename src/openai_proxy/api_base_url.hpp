#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wrenmoor {

inline constexpr std::string_view kDefaultOpenAiBaseUrl = "https://api.openai.com";

// Checks a base URL for the OpenAI API: https, or plain http only to a loopback host (the key
// must never cross a network in the clear); no user info, query or fragment. Resolves with the
// URL without trailing slashes, to which the API paths are appended.
std::expected<std::string, std::string> checked_openai_base_url(std::string_view url);

}  // namespace wrenmoor
