#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace wrenmoor {

// Deeper than anything the page or a provider sends, and shallow enough that the recursive walks
// a value later goes through (copy, dump, comparison) stay far from the end of a thread's stack.
inline constexpr int kMaxJsonDepth = 256;

inline constexpr std::string_view kNotValidJson = "not valid JSON";

// Parses JSON text from outside the host without recursion: text nested more than kMaxJsonDepth
// arrays and objects deep is refused, as is (when asked) an object with a repeated key. The error
// says which rule the text broke, without quoting it.
std::expected<Json, std::string> parse_json_text(std::string_view text,
                                                 bool refuse_repeated_keys = false);

}  // namespace wrenmoor
