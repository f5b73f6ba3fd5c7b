#pragma once

#include <cstdint>
#include <optional>

#include "lib/command.hpp"

namespace wrenmoor {

// The value of a JSON integer that is not negative, however the JSON library stored it (parsed
// text gives unsigned numbers, values built in C++ may be signed).
inline std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace wrenmoor
