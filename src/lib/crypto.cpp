/*
 * Adds hex output on top of the platform's random and SHA-384 primitives, passing their errors on
 * unchanged.
 */
#include "lib/crypto.hpp"

#include <vector>

namespace wrenmoor::crypto {
namespace {

std::string to_hex(std::span<const unsigned char> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // The high half comes first: 0xA7 gives "a7".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace

std::expected<std::string, std::string> random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  // On failure no hex is made, so a partly filled buffer never leaves this function.
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  return to_hex(bytes);
}

std::expected<std::string, std::string> sha384_hex(std::string_view data) {
  auto digest = sha384(data);
  if (!digest) return std::unexpected(digest.error());
  return to_hex(*digest);
}

}  // namespace wrenmoor::crypto
