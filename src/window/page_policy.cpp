#include "window/page_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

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

// The page numbers its calls with JavaScript numbers: only the integers those hold exactly.
std::optional<std::uint64_t> call_id(const Json& field) {
  constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
  if (field.is_number_unsigned()) {
    const auto id = field.get<std::uint64_t>();
    if (id <= kMaxSafeInteger) return id;
  } else if (field.is_number_float()) {
    // 5.0 is the JavaScript number 5.
    const double id = field.get<double>();
    if (id >= 0 && id <= static_cast<double>(kMaxSafeInteger) && std::trunc(id) == id)
      return static_cast<std::uint64_t>(id);
  }
  return std::nullopt;
}

// Reads only a leading "id" member, stopping at whatever comes next: a message too deep or
// otherwise broken in its arguments still gets its refusal matched to the call. The page writes
// the id first.
class LeadingIdReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::uint64_t> id;

  bool start_object(std::size_t) override { return ++depth_ == 1; }
  bool key(string_t& name) override { return depth_ == 1 && name == "id"; }
  bool number_unsigned(number_unsigned_t value) override { return take(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return take(Json(value)); }
  bool number_integer(number_integer_t) override { return false; }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_object() override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool take(const Json& value) {
    id = call_id(value);
    return false;
  }
  int depth_ = 0;
};

std::optional<std::uint64_t> leading_call_id(std::string_view message_json) {
  LeadingIdReader reader;
  Json::sax_parse(message_json, &reader, Json::input_format_t::json, false);
  return reader.id;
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

std::expected<BridgeCall, BridgeRefusal> decode_bridge_call(std::string_view message_json) {
  const auto malformed = [](std::optional<std::uint64_t> id = {}) {
    return std::unexpected(
        BridgeRefusal{"invalid message: expected {command: string, args: object}", id});
  };
  // Parsed once, with the same rules as every other transport of the bridge; the arguments then
  // move out of the message uncopied.
  auto message = parse_json_text(message_json, true);
  if (!message) {
    if (message.error() == kNotValidJson) return malformed();
    return std::unexpected(BridgeRefusal{fmt::format("invalid args: {}", message.error()),
                                         leading_call_id(message_json)});
  }
  if (!message->is_object()) return malformed();
  std::optional<std::uint64_t> id;
  if (const auto field = message->find("id"); field != message->end()) {
    id = call_id(*field);
    if (!id) return malformed();
  }
  const auto command = message->find("command");
  if (command == message->end() || !command->is_string()) return malformed(id);
  BridgeCall call{std::move(command->get_ref<std::string&>()), Json::object(), id};
  if (const auto args = message->find("args"); args != message->end()) {
    if (!args->is_object()) {
      return std::unexpected(
          BridgeRefusal{"invalid args: the arguments must be a JSON object", id});
    }
    call.args = std::move(*args);
  }
  return call;
}

std::string bridge_answer(const CommandResult& result, std::optional<std::uint64_t> id) {
  Json answer = Json::object();
  if (id) answer["id"] = *id;
  answer["ok"] = result.has_value();
  if (result) {
    answer["value"] = *result;
  } else {
    answer["error"] = result.error();
  }
  // Text read from the database may hold invalid UTF-8; it must not cost the page its answer.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string numbered_file_name(std::string_view file_name, unsigned number) {
  if (number == 0) return std::string(file_name);
  // Splits as std::filesystem does, on narrow UTF-8 text on every platform: a leading dot starts
  // a name, not an extension.
  auto dot = file_name.rfind('.');
  if (dot == 0 || file_name == "..") dot = std::string_view::npos;
  const std::string_view stem = file_name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot);
  return fmt::format("{} ({}){}", stem, number, extension);
}

}  // namespace wrenmoor
