#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "openai_proxy/host_resolver.hpp"

namespace wrenmoor {

// Checks the address of a chat-completions server on this computer: plain http to a loopback
// host only (127.0.0.0/8, [::1], or "localhost" when every address it resolves to is loopback).
// Resolves with the base URL to call, "localhost" replaced by the address it was checked to be,
// so the connection goes where the check looked; a trailing "/v1" is dropped, as the API paths
// carry it. Fails with a short English reason for the log.
std::expected<std::string, std::string> checked_local_ai_base_url(std::string_view url,
                                                                  const HostResolver& resolve);

}  // namespace wrenmoor
