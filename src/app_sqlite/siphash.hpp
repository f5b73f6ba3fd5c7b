#pragma once

#include <cstdint>
#include <span>

namespace wrenmoor {

// SipHash with `c` compression and `d` finalisation rounds over a 128-bit key (k0, k1).
std::uint64_t siphash(std::span<const std::uint8_t> message, std::uint64_t k0, std::uint64_t k1,
                      int c, int d);

inline std::uint64_t siphash13(std::span<const std::uint8_t> message) {
  return siphash(message, 0, 0, 1, 3);
}

}  // namespace wrenmoor
