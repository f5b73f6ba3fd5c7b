#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace wrenmoor {

// The bridge's own refusals of malformed arguments. Handlers decode their arguments with these
// before doing any work, so a bad call never reaches the command body.
std::expected<std::string, std::string> string_arg(const Json& args, std::string_view command,
                                                   std::string_view key);
std::expected<const Json*, std::string> array_arg(const Json& args, std::string_view command,
                                                  std::string_view key);
std::expected<const Json*, std::string> object_arg(const Json& args, std::string_view command,
                                                   std::string_view key);
std::string invalid_arg(std::string_view command, std::string_view key, std::string_view problem);

}  // namespace wrenmoor

namespace wrenmoor {

// Parses the JSON text of a call's named arguments. An empty text is no arguments; anything but
// an object, and any object with a repeated key, is refused.
std::expected<Json, std::string> parse_arguments(std::string_view text);

}  // namespace wrenmoor
