#include "lib/json_text.hpp"

#include <fmt/format.h>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace wrenmoor {
namespace {

// Objects up to this many keys are searched for a repeated key in place; larger ones get an index,
// so neither a wide object nor many small ones cost more than their size.
constexpr std::size_t kKeysSearchedInPlace = 16;

// Builds the tree from the parser's events in one pass. The library's own tree builder, given a
// callback, rescans the parent of every closed value and inserts each key of an ordered object by
// a linear search; both make some texts quadratic.
class TreeBuilder {
 public:
  explicit TreeBuilder(bool refuse_repeated_keys) : refuse_repeated_keys_(refuse_repeated_keys) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Level& level = levels_.back();
    auto& members =
        static_cast<Json::object_t::Container&>(level.value->get_ref<Json::object_t&>());
    if (const auto at = find_key(level, members, key)) {
      if (refuse_repeated_keys_) {
        error_ = fmt::format("repeated key `{}`", key);
        return false;
      }
      // As the library does: the last value of a repeated key wins, at the first one's place.
      pending_ = *at;
      return true;
    }
    if (level.index) level.index->emplace(key, members.size());
    pending_ = members.size();
    members.emplace_back(std::move(key), Json());
    if (!level.index && members.size() > kKeysSearchedInPlace) index_keys(level, members);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) error_ = kNotValidJson;
    return false;
  }

  std::expected<Json, std::string> result() && {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return std::move(root_);
  }

 private:
  struct Level {
    Json* value;
    // Key -> place in the object, for objects wider than kKeysSearchedInPlace.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  static std::optional<std::size_t> find_key(const Level& level,
                                             const Json::object_t::Container& members,
                                             const std::string& key) {
    if (level.index) {
      const auto found = level.index->find(key);
      if (found == level.index->end()) return std::nullopt;
      return found->second;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == key) return i;
    }
    return std::nullopt;
  }

  static void index_keys(Level& level, const Json::object_t::Container& members) {
    level.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    level.index->reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i) level.index->emplace(members[i].first, i);
  }

  // Places a value in the innermost open array or object; returns where it now lives.
  Json* place(Json value) {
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
    auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    Json& slot = members[pending_].second;
    slot = std::move(value);
    return &slot;
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  // The parser's own stack grows with the depth too, so refusing here also ends the parse.
  bool open(Json empty) {
    if (levels_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      error_ = fmt::format("nested more than {} levels deep", kMaxJsonDepth);
      return false;
    }
    levels_.push_back({place(std::move(empty)), nullptr});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  bool refuse_repeated_keys_;
  Json root_;
  std::vector<Level> levels_;
  // The place of the key whose value comes next in the innermost object.
  std::size_t pending_ = 0;
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json_text(std::string_view text, bool refuse_repeated_keys) {
  TreeBuilder builder(refuse_repeated_keys);
  Json::sax_parse(text, &builder);
  return std::move(builder).result();
}

}  // namespace wrenmoor
