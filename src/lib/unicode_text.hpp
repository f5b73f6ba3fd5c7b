#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrenmoor {

// `text` (UTF-8) without the characters of Unicode's White_Space property at either end.
std::string_view trim_unicode_space(std::string_view text);

// The last `count` Unicode scalar values of `text` (UTF-8), or all of it when it has fewer.
std::string_view last_code_points(std::string_view text, std::size_t count);

// `bytes` as UTF-8 text: each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// How many Unicode scalar values `text` (UTF-8) holds.
std::size_t count_code_points(std::string_view text);

}  // namespace wrenmoor
