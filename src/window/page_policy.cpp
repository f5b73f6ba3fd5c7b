#include "window/page_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "lib/command_args.hpp"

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
  const Json message = Json::parse(message_json, nullptr, false);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    return std::unexpected("invalid message: expected {command: string, args: object}");
  }
  // The same argument rules as every other transport of the bridge.
  auto args = parse_arguments(message.contains("args") ? message["args"].dump() : "");
  if (!args) return std::unexpected(args.error());
  return BridgeCall{message["command"].get<std::string>(), std::move(*args)};
}

std::string bridge_answer(const CommandResult& result) {
  const Json answer = result ? Json{{"ok", true}, {"value", *result}}
                             : Json{{"ok", false}, {"error", result.error()}};
  // Text read from the database may hold invalid UTF-8; it must not cost the page its answer.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace wrenmoor
