#include "lib/json_text.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <vector>

namespace wrenmoor {

std::expected<Json, std::string> parse_json_text(std::string_view text, bool refuse_repeated_keys) {
  bool too_deep = false;
  // Keys seen so far in each object being parsed, innermost last.
  std::vector<std::vector<std::string>> open_objects;
  std::string repeated;
  // The parser itself keeps its stack on the heap; once the text proves too deep, every further
  // value is discarded so no deep tree is ever built.
  const auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (too_deep) return false;
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= kMaxJsonDepth) {
          too_deep = true;
          return false;
        }
        if (event == Json::parse_event_t::object_start && refuse_repeated_keys) {
          open_objects.emplace_back();
        }
        break;
      case Json::parse_event_t::object_end:
        if (refuse_repeated_keys) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (!refuse_repeated_keys) break;
        auto& keys = open_objects.back();
        const auto& key = parsed.get_ref<const std::string&>();
        if (repeated.empty() && std::ranges::find(keys, key) != keys.end()) repeated = key;
        keys.push_back(key);
        break;
      }
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text, watch, false);
  if (too_deep) {
    return std::unexpected(fmt::format("nested more than {} levels deep", kMaxJsonDepth));
  }
  if (value.is_discarded()) return std::unexpected(std::string(kNotValidJson));
  if (!repeated.empty()) return std::unexpected(fmt::format("repeated key `{}`", repeated));
  return value;
}

}  // namespace wrenmoor
