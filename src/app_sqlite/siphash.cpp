/*
 * Hashes a byte span to 64 bits under a two-part key. The message is mixed in as eight-byte words,
 * then a last word carries the leftover bytes and the length, and closing rounds precede the final
 * XOR.
 */
#include "app_sqlite/siphash.hpp"

#include <bit>

namespace wrenmoor {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t word, int rounds) {
    v3 ^= word;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= word;
  }
};

// Reads the lowest byte first on any host: bytes 01 02 give 0x0201. count may be 0 to 8; a larger
// one would shift past the word.
std::uint64_t load_le(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> message, std::uint64_t k0, std::uint64_t k1,
                      int c, int d) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const std::size_t full = message.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(message.data() + i, 8), c);
  // At most seven bytes remain, leaving the top byte for the length modulo 256. A 17-byte message
  // has two full words, one leftover byte and 17 on top.
  const std::uint64_t last = load_le(message.data() + full, message.size() - full) |
                             (static_cast<std::uint64_t>(message.size() & 0xff) << 56);
  s.compress(last, c);
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace wrenmoor
