/*
 * Converts text between UTF-8 and the UTF-16 of the Windows API, strictly in one direction and
 * with replacement characters in the other.
 */
#include <windows.h>

#include <limits>

#include "lib/unicode_text.hpp"
#include "lib/wide_text.hpp"

namespace wrenmoor {

std::optional<std::wstring> wide_from_utf8(std::string_view utf8) {
  // The API answers 0 for an empty input just as it does for a failure, so empty text is settled
  // first.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, text.data(), length);
  return text;
}

std::string utf8_from_wide(std::wstring_view wide) {
  return utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace wrenmoor
