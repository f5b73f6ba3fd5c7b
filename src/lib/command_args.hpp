#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/byte_budget.hpp"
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

// For readers that decode one command's arguments straight from the text, with the refusals
// parse_arguments gives.
bool is_blank_arguments(std::string_view text);
std::string invalid_arguments_text(std::string_view problem);
inline constexpr std::string_view kArgumentsNotAnObject = "the arguments must be a JSON object";
// Held while a large text is read: what is read from it can take many times its size, so such
// texts take turns within a shared budget.
std::optional<ByteBudget::Lease> turn_to_read(std::string_view text);

}  // namespace wrenmoor
