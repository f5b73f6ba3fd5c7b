#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace wrenmoor {

// Standard base64 (RFC 4648, with padding): how bytes cross the command bridge, which carries JSON.
std::string base64_encode(std::string_view bytes);

// Refuses any character outside the alphabet, a length that is not a multiple of four and
// padding anywhere but at the end.
std::expected<std::string, std::string> base64_decode(std::string_view text);

// The number of bytes `text` decodes to, read from its length and padding alone.
std::size_t base64_decoded_size(std::string_view text);

}  // namespace wrenmoor
