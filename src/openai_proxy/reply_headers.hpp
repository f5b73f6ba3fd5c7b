#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace wrenmoor {

// Readers of the header lines of a reply (as `HttpReply::headers` holds them).

// The trimmed value of the first header named `name` (ASCII letters in any case).
std::optional<std::string_view> header_value(std::string_view headers, std::string_view name);

// Whether an HTTP/1 body is ended only by the closing of the connection: neither a length nor
// chunks.
bool delimited_by_close(std::string_view headers);

// How long the provider asks the caller to wait before the next request: `retry-after-ms`, else
// `Retry-After` in seconds, else the later of the rate-limit reset times ("1s", "6m0s", "20ms").
// None when no header says.
std::optional<std::chrono::milliseconds> retry_wait(std::string_view headers);

}  // namespace wrenmoor
