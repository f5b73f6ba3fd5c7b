#include "lib/json_text.hpp"

#include <fmt/format.h>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace wrenmoor {
namespace {

// Objects up to this many keys are searched for a repeated key in place; larger ones get an index,
// so neither a wide object nor many small ones cost more than their size.
constexpr std::size_t kKeysSearchedInPlace = 16;

// Builds the tree from the reader's events in one pass. The library's own tree builder, given a
// callback, rescans the parent of every closed value and inserts each key of an ordered object by
// a linear search; both make some texts quadratic. An open container's elements wait on a shared
// stack and move into it once it closes, so each array and object is allocated once at its size.
class TreeBuilder {
 public:
  explicit TreeBuilder(bool refuse_repeated_keys) : refuse_repeated_keys_(refuse_repeated_keys) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value) { return add(Json(value)); }
  // Strings and keys are copied at their size, so the reader's buffer keeps its capacity: taking
  // it over would make the next string grow a new one step by step.
  bool string(const std::string& value) { return add(Json(value)); }

  bool start_object() { return open(true); }
  bool start_array() { return open(false); }

  bool end_object() {
    Json object = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(levels_.back().first);
    members.reserve(static_cast<std::size_t>(members_.end() - first));
    for (auto it = first; it != members_.end(); ++it) {
      members.emplace_back(std::move(it->first), std::move(it->second));
    }
    members_.erase(first, members_.end());
    levels_.pop_back();
    return add(std::move(object));
  }

  bool end_array() {
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(levels_.back().first);
    Json array(
        Json::array_t(std::make_move_iterator(first), std::make_move_iterator(values_.end())));
    values_.erase(first, values_.end());
    levels_.pop_back();
    return add(std::move(array));
  }

  bool key(const std::string& key) {
    Level& level = levels_.back();
    if (const auto at = find_key(level, key)) {
      if (refuse_repeated_keys_) {
        error_ = fmt::format("repeated key `{}`", key);
        return false;
      }
      // As the library does: the last value of a repeated key wins, at the first one's place.
      level.pending = *at;
      return true;
    }
    level.pending = members_.size();
    if (level.index) level.index->emplace(key, level.pending);
    members_.emplace_back(key, Json());
    if (!level.index && members_.size() - level.first > kKeysSearchedInPlace) index_keys(level);
    return true;
  }

  void parse_error() {
    if (error_.empty()) error_ = kNotValidJson;
  }

  std::expected<Json, std::string> result() && {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return std::move(root_);
  }

 private:
  struct Level {
    bool object;
    // Where the container's elements start on values_ (array) or members_ (object).
    std::size_t first;
    // The place on members_ of the key whose value comes next.
    std::size_t pending;
    // Key -> place on members_, for objects wider than kKeysSearchedInPlace.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  std::optional<std::size_t> find_key(const Level& level, const std::string& key) const {
    if (level.index) {
      const auto found = level.index->find(key);
      if (found == level.index->end()) return std::nullopt;
      return found->second;
    }
    for (std::size_t i = level.first; i < members_.size(); ++i) {
      if (members_[i].first == key) return i;
    }
    return std::nullopt;
  }

  void index_keys(Level& level) const {
    level.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    level.index->reserve((members_.size() - level.first) * 2);
    for (std::size_t i = level.first; i < members_.size(); ++i) {
      level.index->emplace(members_[i].first, i);
    }
  }

  // Places a value in the innermost open array or object, or makes it the root.
  bool add(Json value) {
    if (levels_.empty()) {
      root_ = std::move(value);
    } else if (levels_.back().object) {
      members_[levels_.back().pending].second = std::move(value);
    } else {
      values_.push_back(std::move(value));
    }
    return true;
  }

  // The reader's own stack grows with the depth too, so refusing here also ends the read.
  bool open(bool object) {
    if (levels_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      error_ = fmt::format("nested more than {} levels deep", kMaxJsonDepth);
      return false;
    }
    levels_.push_back({object, object ? members_.size() : values_.size(), 0, nullptr});
    return true;
  }

  bool refuse_repeated_keys_;
  Json root_;
  std::vector<Level> levels_;
  std::vector<Json> values_;
  std::vector<std::pair<std::string, Json>> members_;
  std::string error_;
};

// The bytes a string holds as they are: ASCII from the space on, but for the quote and the
// backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Reads JSON text (RFC 8259, strings checked to be UTF-8, one leading byte order mark skipped)
// and hands each value to the builder as it is read, without recursion. The library's reader
// takes the text one character at a time and a string one push_back at a time, which made it
// the larger part of every command's cost; this one copies each run of plain characters at once.
class Reader {
 public:
  Reader(std::string_view text, TreeBuilder& builder)
      : at_(text.data()), end_(text.data() + text.size()), builder_(builder) {}

  void read() {
    if (end_ - at_ >= 3 && std::string_view(at_, 3) == "\xEF\xBB\xBF") at_ += 3;
    if (!values()) {
      builder_.parse_error();
      return;
    }
    skip_space();
    if (at_ != end_) builder_.parse_error();
  }

 private:
  enum class Open : std::uint8_t { kArray, kObject };
  enum class Read : std::uint8_t { kFailed, kComplete, kOpened };

  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool take(char expected) {
    skip_space();
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }

  // The top value with everything inside it: after each complete value a comma starts the next
  // element and a bracket closes the innermost container.
  bool values() {
    while (true) {
      const Read read = value();
      if (read == Read::kFailed) return false;
      if (read == Read::kOpened) continue;
      while (true) {
        if (open_.empty()) return true;
        skip_space();
        if (at_ == end_) return false;
        const bool in_object = open_.back() == Open::kObject;
        if (*at_ == ',') {
          ++at_;
          if (in_object && !member_key()) return false;
          break;
        }
        if (*at_ != (in_object ? '}' : ']')) return false;
        ++at_;
        open_.pop_back();
        if (!(in_object ? builder_.end_object() : builder_.end_array())) return false;
      }
    }
  }

  static Read complete(bool ok) { return ok ? Read::kComplete : Read::kFailed; }

  // Reads a scalar or an empty container whole; a container with contents is left open with
  // its first element (after its key, in an object) to be read next.
  Read value() {
    skip_space();
    if (at_ == end_) return Read::kFailed;
    switch (*at_) {
      case '{':
        ++at_;
        if (!builder_.start_object()) return Read::kFailed;
        if (take('}')) return complete(builder_.end_object());
        open_.push_back(Open::kObject);
        return member_key() ? Read::kOpened : Read::kFailed;
      case '[':
        ++at_;
        if (!builder_.start_array()) return Read::kFailed;
        if (take(']')) return complete(builder_.end_array());
        open_.push_back(Open::kArray);
        return Read::kOpened;
      case '"':
        ++at_;
        return complete(string() && builder_.string(text_));
      case 't':
        return complete(literal("true") && builder_.boolean(true));
      case 'f':
        return complete(literal("false") && builder_.boolean(false));
      case 'n':
        return complete(literal("null") && builder_.null());
      default:
        return complete(number());
    }
  }

  bool member_key() { return take('"') && string() && builder_.key(text_) && take(':'); }

  bool literal(std::string_view word) {
    if (end_ - at_ < static_cast<std::ptrdiff_t>(word.size()) ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    const char* start = at_;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    return at_ != start;
  }

  // Integers become unsigned (from zero up) or signed (below zero) while they fit, like the
  // library's own reader; anything else is a double.
  bool number() {
    const char* start = at_;
    if (at_ != end_ && *at_ == '-') ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      digits();
    }
    bool integral = true;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (!digits()) return false;
      integral = false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!digits()) return false;
      integral = false;
    }
    if (integral) {
      if (*start == '-') {
        std::int64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) {
          return builder_.number_integer(value);
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(start, at_, value).ec == std::errc()) {
          return builder_.number_unsigned(value);
        }
      }
    }
    double value = 0;
    if (std::from_chars(start, at_, value).ec == std::errc::result_out_of_range) {
      // Too large for a double is refused; too small is zero, as the library reads them.
      if (!below_double(start, at_)) return false;
      value = *start == '-' ? -0.0 : 0.0;
    }
    return builder_.number_float(value);
  }

  // Whether a number out of a double's range is out of it for being too small.
  static bool below_double(const char* start, const char* end) {
    const char* at = *start == '-' ? start + 1 : start;
    long long magnitude = 0;  // the decimal exponent of the first significant digit
    while (at != end && *at == '0') ++at;
    const char* integer = at;
    while (at != end && is_digit(*at)) ++at;
    if (at != integer) {
      magnitude = at - integer - 1;
    } else if (at != end && *at == '.') {
      ++at;
      while (at != end && *at == '0') ++at, --magnitude;
      --magnitude;
    }
    while (at != end && *at != 'e' && *at != 'E') ++at;
    if (at != end) {
      ++at;
      const bool down = *at == '-';
      if (*at == '+' || *at == '-') ++at;
      long long exponent = 0;
      for (; at != end && exponent < (1LL << 40); ++at) exponent = exponent * 10 + (*at - '0');
      magnitude += down ? -exponent : exponent;
    }
    return magnitude < 0;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& code) {
    if (end_ - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(*at_++);
      if (digit < 0) return false;
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  void append_utf8(std::uint32_t code) {
    if (code < 0x80) {
      text_ += static_cast<char>(code);
    } else if (code < 0x800) {
      text_ += static_cast<char>(0xC0 | code >> 6);
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text_ += static_cast<char>(0xE0 | code >> 12);
      text_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text_ += static_cast<char>(0xF0 | code >> 18);
      text_ += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // After a backslash; a high surrogate must be followed by an escaped low one.
  bool escape() {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        text_ += c;
        return true;
      case 'b':
        text_ += '\b';
        return true;
      case 'f':
        text_ += '\f';
        return true;
      case 'n':
        text_ += '\n';
        return true;
      case 'r':
        text_ += '\r';
        return true;
      case 't':
        text_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(code);
    return true;
  }

  // One UTF-8 sequence of two to four bytes, without overlong forms, surrogates or code points
  // past U+10FFFF.
  bool multibyte() {
    const auto byte = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(at_[i]); };
    const auto follows = [&](std::ptrdiff_t i, unsigned char low, unsigned char high) {
      return at_ + i < end_ && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    int length = 0;
    bool valid = false;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      valid = follows(1, 0x80, 0xBF);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      valid = follows(1, low, high) && follows(2, 0x80, 0xBF);
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      valid = follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF);
    }
    if (!valid) return false;
    text_.append(at_, static_cast<std::size_t>(length));
    at_ += length;
    return true;
  }

  // Whether the eight bytes from `at` are all plain, tested at once: none below the space, from
  // 0x80 on, nor a quote or a backslash.
  static bool all_plain(const char* at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return ((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\'))) == 0;
  }

  // After the opening quote; leaves the string's value in text_.
  bool string() {
    text_.clear();
    while (true) {
      const char* run = at_;
      while (end_ - at_ >= 8 && all_plain(at_)) at_ += 8;
      while (at_ != end_ && kPlain[static_cast<unsigned char>(*at_)]) ++at_;
      text_.append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        if (!escape()) return false;
      } else if (c < 0x20 || !multibyte()) {
        return false;
      }
    }
  }

  const char* at_;
  const char* end_;
  TreeBuilder& builder_;
  std::vector<Open> open_;
  std::string text_;
};

}  // namespace

std::expected<Json, std::string> parse_json_text(std::string_view text, bool refuse_repeated_keys) {
  TreeBuilder builder(refuse_repeated_keys);
  Reader(text, builder).read();
  return std::move(builder).result();
}

}  // namespace wrenmoor
