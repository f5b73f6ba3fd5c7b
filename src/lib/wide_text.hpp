#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenmoor {

// Between the host's UTF-8 text and the wide (UTF-16) text of the Windows API. Windows builds
// only.

// None when `utf8` is not UTF-8 (or too long for the API to count).
std::optional<std::wstring> wide_from_utf8(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace wrenmoor
