#include "lib/unicode_text.hpp"

#include <algorithm>
#include <array>

namespace wrenmoor {
namespace {

// The encoded forms of the White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  const auto wide = std::ranges::find_if(kWideSpaces, [&](auto s) { return text.starts_with(s); });
  return wide == kWideSpaces.end() ? 0 : wide->size();
}

std::size_t trailing_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  const auto wide = std::ranges::find_if(kWideSpaces, [&](auto s) { return text.ends_with(s); });
  return wide == kWideSpaces.end() ? 0 : wide->size();
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

std::string_view last_code_points(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (count > 0 && start > 0) {
    --start;
    if (!is_continuation_byte(text[start])) --count;
  }
  return text.substr(start);
}

std::size_t count_code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return !is_continuation_byte(c); }));
}

}  // namespace wrenmoor
