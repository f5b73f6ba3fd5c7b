#include "window/page_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "lib/json_text.hpp"

namespace wrenmoor {
namespace {

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool is_on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  // "wrenmoor://app.evil", "wrenmoor://app:81" and "wrenmoor://app@evil" are other origins.
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_page_made_content(std::string_view uri, std::string_view origin) {
  const std::string scheme = lower_scheme(uri);
  if (scheme == "data") return true;
  return scheme == "blob" && is_on_origin(uri.substr(scheme.size() + 1), origin);
}

bool opens_in_default_handler(const LinkActivation& link) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  if (!link.primary_button || !link.user_gesture || link.meta_or_alt) return false;
  if (!link.new_window && !link.ctrl_or_shift) return false;
  return std::ranges::find(kSchemes, lower_scheme(link.uri)) != kSchemes.end();
}

std::expected<BridgeCall, std::string> decode_bridge_call(std::string_view message_json) {
  constexpr std::string_view kMalformed =
      "invalid message: expected {command: string, args: object}";
  // Parsed once, with the same rules as every other transport of the bridge; the arguments then
  // move out of the message uncopied.
  auto message = parse_json_text(message_json, true);
  if (!message) {
    if (message.error() == kNotValidJson) return std::unexpected(std::string(kMalformed));
    return std::unexpected(fmt::format("invalid args: {}", message.error()));
  }
  const auto command = message->find("command");
  if (!message->is_object() || command == message->end() || !command->is_string()) {
    return std::unexpected(std::string(kMalformed));
  }
  BridgeCall call{std::move(command->get_ref<std::string&>()), Json::object()};
  if (const auto args = message->find("args"); args != message->end()) {
    if (!args->is_object())
      return std::unexpected("invalid args: the arguments must be a JSON object");
    call.args = std::move(*args);
  }
  return call;
}

std::string bridge_answer(const CommandResult& result) {
  const Json answer = result ? Json{{"ok", true}, {"value", *result}}
                             : Json{{"ok", false}, {"error", result.error()}};
  // Text read from the database may hold invalid UTF-8; it must not cost the page its answer.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace wrenmoor
