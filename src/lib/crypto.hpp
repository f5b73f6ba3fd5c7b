#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// The few cryptographic primitives the host needs, from the platform's own library. One backend
// file per platform; the hex helpers are shared.
namespace wrenmoor::crypto {

inline constexpr std::size_t kSha384Bytes = 48;
using Sha384Digest = std::array<unsigned char, kSha384Bytes>;

// Fills `bytes` from the operating system's cryptographically secure random source.
std::expected<void, std::string> fill_random(std::span<unsigned char> bytes);

// Whether the two texts are equal, in a time that depends on their lengths only, never on where
// they first differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

std::expected<Sha384Digest, std::string> sha384(std::string_view data);

// `byte_count` random bytes as lower-case hex (two characters a byte).
std::expected<std::string, std::string> random_hex(std::size_t byte_count);

// The SHA-384 of `data` as 96 lower-case hex characters.
std::expected<std::string, std::string> sha384_hex(std::string_view data);

}  // namespace wrenmoor::crypto
