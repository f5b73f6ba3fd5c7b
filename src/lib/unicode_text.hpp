#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace wrenmoor {

// `text` (UTF-8) without the characters of Unicode's White_Space property at either end.
std::string_view trim_unicode_space(std::string_view text);

// The last `count` Unicode scalar values of `text` (UTF-8), or all of it when it has fewer.
std::string_view last_code_points(std::string_view text, std::size_t count);

// `bytes` as UTF-8 text: each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `units` (UTF-16) as UTF-8 text: each unpaired surrogate becomes U+FFFD.
std::string utf8_lossy(std::u16string_view units);

// A path as UTF-8 text for messages and fingerprints, never throwing: on Windows the native
// UTF-16 name with unpaired surrogates as U+FFFD, elsewhere the native bytes read as UTF-8.
std::string path_text(const std::filesystem::path& path);

// How many Unicode scalar values `text` (UTF-8) holds.
std::size_t count_code_points(std::string_view text);

}  // namespace wrenmoor
