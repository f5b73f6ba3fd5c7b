#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/command.hpp"

namespace wrenmoor {

// Deeper than anything the page or a provider sends, and shallow enough that the recursive walks
// a value later goes through (copy, dump, comparison) stay far from the end of a thread's stack.
inline constexpr int kMaxJsonDepth = 256;

inline constexpr std::string_view kNotValidJson = "not valid JSON";

// Parses JSON text from outside the host without recursion: text nested more than kMaxJsonDepth
// arrays and objects deep is refused, as is (when asked) an object with a repeated key. The error
// says which rule the text broke, without quoting it.
std::expected<Json, std::string> parse_json_text(std::string_view text,
                                                 bool refuse_repeated_keys = false);

// What a refusal of parse_json_text says when nesting passes kMaxJsonDepth, or a key repeats.
std::string nested_too_deep();
std::string repeated_key(std::string_view key);

// Builds one value's tree from the library's SAX events in one pass, with parse_json_text's
// rules. The library's own tree builder, given a callback, rescans the parent of every closed
// value and inserts each key of an ordered object by a linear search; both make some texts
// quadratic. A reader that builds only part of a text itself hands the rest to one of these,
// saying how many arrays and objects are open around it.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(bool refuse_repeated_keys, std::size_t open_around = 0)
      : refuse_repeated_keys_(refuse_repeated_keys), open_around_(open_around) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  // Copied at its size: taking the parser's buffer over would make it grow a new one, step by
  // step, for the next string.
  bool string(std::string& value) { return add(Json(value)); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key);

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&);

  // Whether the value is whole: its last array or object closed (or it was a scalar).
  bool done() const { return levels_.empty(); }
  // The value built, or why the text was refused.
  std::expected<Json, std::string> result() &&;

 private:
  struct Level {
    Json* value;
    // Key -> place in the object, for objects wider than a few keys.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  Json* place(Json value);
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json empty);
  bool close() {
    levels_.pop_back();
    return true;
  }

  bool refuse_repeated_keys_;
  std::size_t open_around_;
  Json root_;
  std::vector<Level> levels_;
  // The place of the key whose value comes next in the innermost object.
  std::size_t pending_ = 0;
  std::string error_;
};

}  // namespace wrenmoor
