#include "lib/json_text.hpp"

#include <fmt/format.h>
#include <optional>

namespace wrenmoor {
namespace {

// Objects up to this many keys are searched for a repeated key in place; larger ones get an index,
// so neither a wide object nor many small ones cost more than their size.
constexpr std::size_t kKeysSearchedInPlace = 16;

using Members = Json::object_t::Container;

std::optional<std::size_t> find_key(const std::unordered_map<std::string, std::size_t>* index,
                                    const Members& members, const std::string& key) {
  if (index != nullptr) {
    const auto found = index->find(key);
    if (found == index->end()) return std::nullopt;
    return found->second;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].first == key) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string nested_too_deep() {
  return fmt::format("nested more than {} levels deep", kMaxJsonDepth);
}

std::string repeated_key(std::string_view key) {
  return fmt::format("repeated key `{}`", key);
}

bool JsonTreeBuilder::key(std::string& key) {
  Level& level = levels_.back();
  auto& members = static_cast<Members&>(level.value->get_ref<Json::object_t&>());
  if (const auto at = find_key(level.index.get(), members, key)) {
    if (refuse_repeated_keys_) {
      error_ = repeated_key(key);
      return false;
    }
    // As the library does: the last value of a repeated key wins, at the first one's place.
    pending_ = *at;
    return true;
  }
  if (level.index) level.index->emplace(key, members.size());
  pending_ = members.size();
  members.emplace_back(key, Json());
  if (!level.index && members.size() > kKeysSearchedInPlace) {
    level.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    level.index->reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i) level.index->emplace(members[i].first, i);
  }
  return true;
}

bool JsonTreeBuilder::parse_error(std::size_t, const std::string&,
                                  const nlohmann::detail::exception&) {
  if (error_.empty()) error_ = kNotValidJson;
  return false;
}

std::expected<Json, std::string> JsonTreeBuilder::result() && {
  if (!error_.empty()) return std::unexpected(std::move(error_));
  return std::move(root_);
}

// Places a value in the innermost open array or object; returns where it now lives.
Json* JsonTreeBuilder::place(Json value) {
  if (levels_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Json& parent = *levels_.back().value;
  if (parent.is_array()) {
    auto& items = parent.get_ref<Json::array_t&>();
    items.push_back(std::move(value));
    return &items.back();
  }
  auto& members = static_cast<Members&>(parent.get_ref<Json::object_t&>());
  Json& slot = members[pending_].second;
  slot = std::move(value);
  return &slot;
}

// The parser's own stack grows with the depth too, so refusing here also ends the parse.
bool JsonTreeBuilder::open(Json empty) {
  if (open_around_ + levels_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
    error_ = nested_too_deep();
    return false;
  }
  levels_.push_back({place(std::move(empty)), nullptr});
  return true;
}

std::expected<Json, std::string> parse_json_text(std::string_view text, bool refuse_repeated_keys) {
  JsonTreeBuilder builder(refuse_repeated_keys);
  Json::sax_parse(text, &builder);
  return std::move(builder).result();
}

}  // namespace wrenmoor
