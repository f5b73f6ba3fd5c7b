/*
 * Converts between bytes and padded base64 text, three bytes to four characters, by collecting 24
 * bits in an integer and cutting them up again. Decoding looks characters up in a reverse table
 * built at compile time from the same alphabet, so the two directions cannot drift apart.
 * padding_of serves both the size calculation and the decoder.
 */
#include "lib/base64.hpp"

#include <array>
#include <cstdint>

namespace wrenmoor {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each possible byte to its 6-bit value, or to -1 outside the alphabet. '=' is -1 too, so the
// decoder has to handle padding before the lookup.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

// Counts at most two trailing '=' characters; a third is left for the decoder to refuse.
std::size_t padding_of(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 77, 97, 110, which splits into 19, 22, 5, 46 and gives "TWFu".
    const std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==" and
  // "Ma" becomes "TWE=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

// "TQ==" gives 4 / 4 * 3 - 2 = 1. Holds only for a length that is a multiple of four, which
// base64_decode checks before calling it.
std::size_t base64_decoded_size(std::string_view text) {
  return text.size() / 4 * 3 - padding_of(text);
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected("base64 text length is not a multiple of 4");
  const std::size_t padding = padding_of(text);
  std::string bytes;
  bytes.reserve(base64_decoded_size(text));
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    const bool last = i + 4 == text.size();
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Only the counted '=' at the very end stand for zero bits. In "A===" the second character
      // is not among them, so it reaches the table and is refused.
      const bool padded = last && j >= 4 - padding;
      const std::int8_t value = padded ? 0 : kValues[static_cast<unsigned char>(c)];
      if (value < 0) return std::unexpected("base64 text holds a character outside its alphabet");
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16 & 0xff);
    // In the last group each '=' stands for one byte that was never there, so it is not written.
    if (!last || padding < 2) bytes += static_cast<char>(group >> 8 & 0xff);
    if (!last || padding < 1) bytes += static_cast<char>(group & 0xff);
  }
  return bytes;
}

}  // namespace wrenmoor
