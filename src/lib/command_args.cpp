/*
 * Turns the text of a call into a JSON object and takes typed arguments out of it, with uniform
 * error texts. parse_arguments handles the whole text, holding a share of a common byte budget
 * while it builds a large tree. string_arg, array_arg and object_arg then pick single values
 * through typed_arg, which does the checking for all three.
 */
#include "lib/command_args.hpp"

#include "lib/json_text.hpp"

#include <fmt/format.h>

namespace wrenmoor {
namespace {

// The pointer returned points into `args`, so it is valid only while that tree lives and stays
// unchanged.
std::expected<const Json*, std::string> typed_arg(const Json& args, std::string_view command,
                                                  std::string_view key, Json::value_t type,
                                                  std::string_view type_name) {
  if (!args.is_object())
    return std::unexpected(invalid_arg(command, key, "arguments must be an object"));
  const auto it = args.find(key);
  if (it == args.end())
    return std::unexpected(invalid_arg(command, key, "missing required argument"));
  // The type must match exactly; a key that is present with null is reported as the wrong type,
  // not as missing.
  if (it->type() != type) {
    return std::unexpected(invalid_arg(command, key, fmt::format("expected {}", type_name)));
  }
  return &*it;
}

}  // namespace

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view problem) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, problem);
}

// Returns a copy, unlike array_arg and object_arg, which hand back a pointer into the tree.
std::expected<std::string, std::string> string_arg(const Json& args, std::string_view command,
                                                   std::string_view key) {
  auto value = typed_arg(args, command, key, Json::value_t::string, "a string");
  if (!value) return std::unexpected(value.error());
  return (*value)->get<std::string>();
}

std::expected<const Json*, std::string> array_arg(const Json& args, std::string_view command,
                                                  std::string_view key) {
  return typed_arg(args, command, key, Json::value_t::array, "an array");
}

std::expected<const Json*, std::string> object_arg(const Json& args, std::string_view command,
                                                   std::string_view key) {
  return typed_arg(args, command, key, Json::value_t::object, "an object");
}

}  // namespace wrenmoor

namespace wrenmoor {
namespace {

// The tree read from a text can take twenty times the text's size (an array of empty arrays), so
// texts past this size take turns within a shared budget: however many calls arrive at once, one
// tree of the largest body is built at a time.
constexpr std::size_t kTakesTurnsFrom = 1 << 20;
// With 16 MiB in all, texts of 10 and 8 MiB take turns, while two of 8 MiB may be read together.
constexpr std::size_t kLargeTextBudget = 16 << 20;

}  // namespace

// Empty text counts as blank, since the search finds nothing in it either.
bool is_blank_arguments(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string invalid_arguments_text(std::string_view problem) {
  return fmt::format("invalid args: {}", problem);
}

// The caller must keep the returned lease for as long as it reads. Texts under 1 MiB get none and
// never wait.
std::optional<ByteBudget::Lease> turn_to_read(std::string_view text) {
  // Static, so all calls in the process draw on the same budget.
  static ByteBudget large_texts(kLargeTextBudget);
  if (text.size() < kTakesTurnsFrom) return std::nullopt;
  return large_texts.take(text.size());
}

std::expected<Json, std::string> parse_arguments(std::string_view text) {
  // A call without arguments is read as an empty object, so a command that needs none still runs.
  if (is_blank_arguments(text)) return Json::object();
  // Kept in a named variable so that the bytes stay taken until the function returns; a discarded
  // result would free them before parsing starts.
  const auto turn = turn_to_read(text);
  auto args = parse_json_text(text, true);
  if (!args) return std::unexpected(invalid_arguments_text(args.error()));
  if (!args->is_object()) return std::unexpected(invalid_arguments_text(kArgumentsNotAnObject));
  return args;
}

}  // namespace wrenmoor
