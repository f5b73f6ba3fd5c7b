/*
 * Cleans and measures text at the level of UTF-8 bytes. Foreign bytes or UTF-16 units become
 * well-formed UTF-8, with U+FFFD in place of what cannot be decoded, and path_text picks the
 * conversion that fits the platform's file names. The trimming and tail functions return views
 * into the caller's text, so that text must outlive them.
 */
#include "lib/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

namespace wrenmoor {
namespace {

// The encoded forms of the White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool is_ascii_space(char c) {
  // The range from '\t' to '\r' covers the five control characters 9 to 13.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Continuation bytes have the bit pattern 10xxxxxx, which no lead byte or ASCII character shares.
bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The result is in bytes, not characters: 1 for a tab, 3 for U+3000, and 0 when no space leads,
// which ends the trimming loop.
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

// The bytes a sequence led by `lead` holds and the range its second byte must fall in (Unicode's
// table of well-formed UTF-8); length 0 for a byte that cannot lead a sequence.
struct SequenceShape {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

SequenceShape sequence_shape(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  // 0xC0 and 0xC1 are left out because they could only encode ASCII in an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  // After 0xE0 a second byte below 0xA0 would be an overlong form, as would one below 0x90 after
  // 0xF0.
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  // Stopping at 0x9F keeps out the surrogates U+D800 to U+DFFF. This test must precede the wider
  // 0xE1 to 0xEF range, which includes 0xED.
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  // A second byte above 0x8F would pass U+10FFFF, the last code point.
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

struct Sequence {
  std::size_t length;
  bool well_formed;
};

// The sequence at the start of non-empty `text`: a whole character, or else the longest
// ill-formed prefix that could still have begun one (at least one byte).
Sequence first_sequence(std::string_view text) {
  const auto shape = sequence_shape(static_cast<unsigned char>(text[0]));
  if (shape.length == 0) return {1, false};
  for (std::size_t i = 1; i < shape.length; ++i) {
    // Only the second byte has a range that depends on the lead; later ones take any continuation
    // byte.
    const unsigned char low = i == 1 ? shape.second_low : 0x80;
    const unsigned char high = i == 1 ? shape.second_high : 0xBF;
    if (i >= text.size()) return {i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed, since it may start a character: E2 82 41 gives length 2,
    // and the 41 survives as "A".
    if (byte < low || byte > high) return {i, false};
  }
  return {shape.length, true};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto [length, well_formed] = first_sequence(bytes);
    if (well_formed) {
      text.append(bytes.substr(0, length));
    } else {
      text.append("\uFFFD");
    }
    // The length is at least 1 even for bad input, so the loop always advances.
    bytes.remove_prefix(length);
  }
  return text;
}

// Joins surrogate pairs into one code point before encoding; a surrogate without its partner
// becomes U+FFFD.
std::string utf8_lossy(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  const auto append = [&text](char32_t c) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Twelve of the sixteen bits go into continuation bytes, six in each: U+20AC becomes E2 82
      // AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      append(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      // The low half is already used; without this step it would be read again as a lone
      // surrogate.
      ++i;
    } else if (high || low) {
      append(0xFFFD);
    } else {
      append(unit);
    }
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) {
  // A template, so only the branch for this platform's kind of name is compiled.
  return [](const auto& native) {
    using Unit = std::remove_cvref_t<decltype(native[0])>;
    // Names made of two-byte units, as on Windows, are read as UTF-16; otherwise the bytes are
    // read as UTF-8.
    if constexpr (sizeof(Unit) == sizeof(char16_t)) {
      return utf8_lossy(
          std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    } else {
      return utf8_lossy(std::string_view(native.data(), native.size()));
    }
  }(path.native());
}

// Each pass removes one whole space character, so text made of nothing but spaces ends up empty.
std::string_view trim_unicode_space(std::string_view text) {
  while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

// Walks back from the end, counting bytes that start a character, so the cut never splits a
// well-formed one. For "aé€" and a count of 2 it passes three bytes, then two, and returns "é€". A
// count beyond the text's length returns all of it.
std::string_view last_code_points(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (count > 0 && start > 0) {
    --start;
    if (!is_continuation_byte(text[start])) --count;
  }
  return text.substr(start);
}

// Expects well-formed UTF-8, where each character has exactly one byte that is not a continuation
// byte; "é€" is five bytes and counts as 2.
std::size_t count_code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return !is_continuation_byte(c); }));
}

}  // namespace wrenmoor
