#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wrenmoor {

inline constexpr std::string_view kDefaultOpenAiBaseUrl = "https://api.openai.com";

// An absolute http(s) URL taken apart: scheme in lower case, host as written (an IPv6 literal in
// brackets), port (empty when none) and path without trailing slashes. User info, a query and a
// fragment are refused.
struct BaseUrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};
std::expected<BaseUrlParts, std::string> split_base_url(std::string_view url);
std::string join_base_url(const BaseUrlParts& parts);

// 127.0.0.0/8 in dotted decimal, or "[::1]". Names are not resolved here.
bool is_loopback_address(std::string_view host);

// Checks a base URL for the OpenAI API: https, or plain http only to a loopback host (the key
// must never cross a network in the clear); no user info, query or fragment. Resolves with the
// URL without trailing slashes, to which the API paths are appended.
std::expected<std::string, std::string> checked_openai_base_url(std::string_view url);

}  // namespace wrenmoor
