/*
 * Turns the arguments of a transaction command into SQL statements with bind values and optional
 * expected row counts. There are two routes: `decode_statements` walks a finished JSON tree, while
 * `read_statements` feeds raw text through an event-driven reader that builds trees only for
 * values outside the batch's usual shape. Both end in `assemble`, which judges each statement, so
 * the two must keep the same order of checks and the same element numbering. The first refused
 * statement decides the error, and no partial batch is returned.
 */
#include "app_sqlite/sql_statement.hpp"

#include <fmt/format.h>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>

#include "lib/command_args.hpp"
#include "lib/json_text.hpp"

namespace wrenmoor {
namespace {

constexpr std::string_view kCommand = "app_sql_run_transaction";
constexpr std::string_view kStatements = "statements";

// The index counts from zero, so a fault in the second statement is reported as element 1.
std::string refuse(std::size_t index, std::string_view problem) {
  return invalid_arg(kCommand, kStatements, fmt::format("element {}: {}", index, problem));
}

// JSON null means no check and gives an empty optional. Whole numbers written as floats pass, so
// 3.0 becomes 3, while 2.5 and -1 are refused.
std::expected<std::optional<std::uint64_t>, std::string> decode_expected(const Json& value,
                                                                         std::size_t index) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The upper bound lies below 2^63, so the cast to an unsigned 64-bit integer is always in
    // range. Larger counts are accepted only when they arrive as unsigned integers.
    if (number >= 0 && std::trunc(number) == number && number < 9.2e18) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::unexpected(
      refuse(index, "expectedRowsAffected must be a non-negative integer or null"));
}

// What an element gave for `values`: nothing (or null), a list, or something else.
enum class ValuesGiven { kNone, kList, kNotAList };

// Judges one element from its parts, in the bridge's order: its shape, then the query, the
// values and the expected count. `query` is null unless the element gave a string, `expected`
// null when it gave none. Takes the query and values over.
std::expected<SqlStatement, std::string> assemble(bool well_formed, std::string* query,
                                                  ValuesGiven given,
                                                  std::vector<sqlite::BindValue>& values,
                                                  const Json* expected, std::size_t index) {
  if (!well_formed) {
    return std::unexpected(
        refuse(index, "expected an object or an array of one to three elements"));
  }
  // The order of these checks decides which problem is reported: an element with both a missing
  // query and a mistyped `values` is refused for its query.
  if (query == nullptr) return std::unexpected(refuse(index, "query must be a string"));
  if (given == ValuesGiven::kNotAList) {
    return std::unexpected(refuse(index, "values must be an array"));
  }
  std::optional<std::uint64_t> count;
  if (expected != nullptr) {
    auto decoded = decode_expected(*expected, index);
    if (!decoded) return std::unexpected(decoded.error());
    count = *decoded;
  }
  return SqlStatement{
      .query = std::move(*query), .values = std::move(values), .expected_rows_affected = count};
}

// Accepts an object with named fields or an array by position, such as ["DELETE FROM t WHERE id =
// ?", [7], 1]. The pointers refer into `element`, whose query and values are moved out, so the
// element must not be read again afterwards.
std::expected<SqlStatement, std::string> decode_one(Json& element, std::size_t index) {
  Json* query = nullptr;
  Json* values = nullptr;
  Json* expected = nullptr;
  // An empty array or one with more than three entries leaves all three pointers null and is
  // refused by `assemble` as malformed.
  const bool tuple = element.is_array() && !element.empty() && element.size() <= 3;
  if (element.is_object()) {
    const auto field = [&](const char* key) -> Json* {
      const auto it = element.find(key);
      return it == element.end() ? nullptr : &*it;
    };
    query = field("query");
    values = field("values");
    expected = field("expectedRowsAffected");
  } else if (tuple) {
    query = &element[0];
    if (element.size() > 1) values = &element[1];
    if (element.size() > 2) expected = &element[2];
  }
  // Takes a reference to the string inside the tree, so `assemble` can move the text out instead
  // of copying it.
  std::string* query_text =
      query != nullptr && query->is_string() ? &query->get_ref<std::string&>() : nullptr;
  ValuesGiven given = ValuesGiven::kNone;
  std::vector<sqlite::BindValue> list;
  // A null `values` counts as not given and yields an empty list, the same as leaving it out.
  if (values != nullptr && !values->is_null()) {
    given = values->is_array() ? ValuesGiven::kList : ValuesGiven::kNotAList;
  }
  if (given == ValuesGiven::kList) {
    list.reserve(values->size());
    for (auto& value : *values) list.push_back(sqlite::bind_value_of(std::move(value)));
  }
  return assemble(element.is_object() || tuple, query_text, given, list, expected, index);
}

// Reads the arguments' text straight into statements. The shape of a batch (the arguments
// object, its list, each statement and its values) is read here; any other value (one under a
// key to ignore, an array or object among the values, a part of the wrong type) is handed to a
// tree builder and judged from its tree, as decode_statements judges it. A statement found wrong
// does not stop the reading: a text that is not JSON, or breaks a rule of the reader, is refused
// as such even after it.
class StatementsReader {
 public:
  // While `nested_` holds a builder, events belong to the value it is building and must not reach
  // `take_slot` or the frames. Each handler therefore tests it first. Returning false from a
  // handler stops the parser.
  bool null() {
    if (nested_) return forward([](JsonTreeBuilder& tree) { return tree.null(); });
    return scalar(Json(nullptr));
  }
  bool boolean(bool value) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.boolean(value); });
    return scalar(Json(value));
  }
  bool number_integer(Json::number_integer_t value) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.number_integer(value); });
    return scalar(Json(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.number_unsigned(value); });
    return scalar(Json(value));
  }
  bool number_float(Json::number_float_t value, const std::string& text) {
    if (nested_)
      return forward([&](JsonTreeBuilder& tree) { return tree.number_float(value, text); });
    return scalar(Json(value));
  }
  bool string(std::string& value) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.string(value); });
    // Taking the slot also advances the position in an array-form statement, so it must happen
    // exactly once per value. Query and bind strings are then stored directly, without a JSON
    // value in between.
    const Slot slot = take_slot();
    if (slot == Slot::kQuery) {
      element_.query = value;
      element_.query_is_text = true;
      return true;
    }
    if (slot == Slot::kValueItem) {
      items_.emplace_back(std::in_place_type<std::string>, value);
      return true;
    }
    deliver(slot, Json(value));
    return true;
  }
  // JSON text has no binary values; the parser's event interface still requires this handler.
  bool binary(Json::binary_t&) { return refuse_as_not_json(); }

  bool start_object(std::size_t size) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.start_object(size); });
    const Slot slot = take_slot();
    if (slot == Slot::kArguments) {
      frames_.push_back(Frame::kArguments);
      return true;
    }
    if (slot == Slot::kElement) {
      begin_element(Frame::kStatementObject);
      return true;
    }
    // An object in any other place, such as one given for `statements` or among the bind values,
    // is built as a tree and judged once it is complete.
    return start_nested(slot, [&](JsonTreeBuilder& tree) { return tree.start_object(size); });
  }
  bool start_array(std::size_t size) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.start_array(size); });
    const Slot slot = take_slot();
    if (slot == Slot::kStatements) {
      statements_given_ = true;
      frames_.push_back(Frame::kStatementList);
      return true;
    }
    if (slot == Slot::kElement) {
      begin_element(Frame::kStatementTuple);
      return true;
    }
    if (slot == Slot::kValues) {
      frames_.push_back(Frame::kValueList);
      return true;
    }
    // Reached for arrays that are not part of the shape, for example when the arguments as a whole
    // are an array or when `query` is one.
    return start_nested(slot, [&](JsonTreeBuilder& tree) { return tree.start_array(size); });
  }
  bool end_object() {
    if (nested_) return forward([](JsonTreeBuilder& tree) { return tree.end_object(); });
    return close();
  }
  bool end_array() {
    if (nested_) return forward([](JsonTreeBuilder& tree) { return tree.end_array(); });
    return close();
  }

  // Sets `pending_`, which the value that follows picks up through `take_slot`. With nested keys
  // already forwarded, the open frame here is either the arguments object or a statement object.
  // An unknown key is ignored together with its value, but repeating it is still an error.
  bool key(std::string& key) {
    if (nested_) return forward([&](JsonTreeBuilder& tree) { return tree.key(key); });
    if (frames_.back() == Frame::kArguments) {
      const bool statements = key == kStatements;
      pending_ = statements ? Slot::kStatements : Slot::kIgnored;
      return see(arguments_keys_, key, statements ? 0 : -1);
    }
    int known = -1;
    pending_ = Slot::kIgnored;
    if (key == "query") {
      known = 0;
      pending_ = Slot::kQuery;
    } else if (key == "values") {
      known = 1;
      pending_ = Slot::kValues;
    } else if (key == "expectedRowsAffected") {
      known = 2;
      pending_ = Slot::kExpected;
    }
    return see(element_.keys, key, known);
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return refuse_as_not_json();
  }

  // Picks the error by rank, not by where it occurred: a text that could not be read comes first,
  // then arguments that are not an object, then a missing or mistyped list, and last the first
  // refused statement. It moves the results out, so it may be called only once.
  std::expected<std::vector<SqlStatement>, std::string> result() && {
    if (!error_.empty()) return std::unexpected(invalid_arguments_text(error_));
    if (arguments_not_object_) {
      return std::unexpected(invalid_arguments_text(kArgumentsNotAnObject));
    }
    if (!statements_given_ || statements_not_array_) {
      // Worded by the bridge's own check of a missing or mistyped argument.
      Json args = Json::object();
      if (statements_given_) args[kStatements] = nullptr;
      return std::unexpected(array_arg(args, kCommand, kStatements).error());
    }
    if (!first_refusal_.empty()) return std::unexpected(std::move(first_refusal_));
    return std::move(statements_);
  }

 private:
  // Where the next value goes.
  enum class Slot {
    kArguments,
    kStatements,
    kElement,
    kQuery,
    kValues,
    kValueItem,
    kExpected,
    kIgnored
  };
  // The arrays and objects of a batch's shape that are open.
  enum class Frame { kArguments, kStatementList, kStatementObject, kStatementTuple, kValueList };

  // The keys an object has had: the few it knows by a bit each, any other by name.
  struct KeysSeen {
    // Bit 0 is `query`, bit 1 `values` and bit 2 `expectedRowsAffected` in a statement, so a
    // statement that has had the first and last holds 5. In the arguments object bit 0 is
    // `statements`.
    unsigned known = 0;
    // Stays null until an unknown key turns up, so a batch without extra keys allocates no set.
    std::unique_ptr<std::unordered_set<std::string>> others;
  };

  // Collects the parts of the statement being read. Object keys may come in any order while
  // `assemble` checks in a fixed one, so judging waits until the statement closes.
  struct Element {
    KeysSeen keys;
    std::size_t parts = 0;  // elements of the array form
    std::string query;
    // Tells an empty query string, which is accepted, from a query that was missing or not a
    // string.
    bool query_is_text = false;
    ValuesGiven values_given = ValuesGiven::kNone;
    std::vector<sqlite::BindValue> values;
    bool has_expected = false;
    Json expected;
  };

  bool refuse_as_not_json() {
    if (error_.empty()) error_ = kNotValidJson;
    return false;
  }

  // Returns false on a repeated key and sets `error_`, which stops the parse. For example, a
  // second `query` in one statement finds bit 0 already set. A negative `known` means the key is
  // tracked by name.
  bool see(KeysSeen& seen, const std::string& key, int known) {
    bool fresh = true;
    if (known >= 0) {
      fresh = (seen.known & (1u << known)) == 0;
      seen.known |= 1u << known;
    } else {
      if (!seen.others) seen.others = std::make_unique<std::unordered_set<std::string>>();
      fresh = seen.others->insert(key).second;
    }
    if (!fresh) error_ = repeated_key(key);
    return fresh;
  }

  // Finds the place of the next value from the innermost open frame. Not a plain getter: in an
  // array-form statement each call counts one more part. A fourth part is ignored here but still
  // counted, so `close` sees 4 and refuses the statement.
  Slot take_slot() {
    if (frames_.empty()) return Slot::kArguments;
    switch (frames_.back()) {
      case Frame::kStatementList:
        return Slot::kElement;
      case Frame::kStatementTuple: {
        const std::size_t at = element_.parts++;
        if (at == 0) return Slot::kQuery;
        if (at == 1) return Slot::kValues;
        return at == 2 ? Slot::kExpected : Slot::kIgnored;
      }
      case Frame::kValueList:
        return Slot::kValueItem;
      case Frame::kArguments:
      case Frame::kStatementObject:
        break;
    }
    return pending_;
  }

  bool scalar(Json value) {
    deliver(take_slot(), std::move(value));
    return true;
  }

  // Handles a complete value that opened no frame: a scalar, or a tree finished by `forward`. A
  // wrong type is only noted here, so that reading goes on and a later syntax error can still take
  // precedence.
  void deliver(Slot slot, Json value) {
    switch (slot) {
      case Slot::kArguments:
        arguments_not_object_ = true;
        break;
      case Slot::kStatements:
        statements_given_ = true;
        statements_not_array_ = true;
        break;
      case Slot::kElement: {
        std::vector<sqlite::BindValue> none;
        // A scalar in the statement list, such as 5, is malformed but still uses up an index,
        // which keeps the numbering of later elements right.
        record(assemble(false, nullptr, ValuesGiven::kNone, none, nullptr, index_++));
        break;
      }
      case Slot::kValues:
        // A proper list never gets here, as it opens its own frame and is recorded by `close`.
        // What is left is null or a wrong type.
        element_.values_given = value.is_null() ? ValuesGiven::kNone : ValuesGiven::kNotAList;
        break;
      case Slot::kExpected:
        element_.expected = std::move(value);
        element_.has_expected = true;
        break;
      case Slot::kValueItem:
        items_.push_back(sqlite::bind_value_of(std::move(value)));
        break;
      case Slot::kQuery:  // not a string: the query stays missing
      case Slot::kIgnored:
        break;
    }
  }

  template <typename Event>
  bool start_nested(Slot slot, Event event) {
    // The builder must exist before the opening event is replayed into it; from then on every
    // handler forwards to it. The slot is kept because the value is delivered only when its tree
    // is complete.
    nested_.emplace(true, frames_.size());
    nested_slot_ = slot;
    return forward(event);
  }

  template <typename Event>
  bool forward(Event event) {
    if (!event(*nested_)) {
      // The builder's own message becomes the reader's error, since returning false ends the parse
      // without a further event.
      error_ = std::move(*nested_).result().error();
      return false;
    }
    if (nested_->done()) {
      // The value is moved out before the reset destroys the builder, and the reset comes before
      // later events so that they go to the open frames again.
      Json value = *std::move(*nested_).result();
      nested_.reset();
      deliver(nested_slot_, std::move(value));
    }
    return true;
  }

  void begin_element(Frame frame) {
    element_ = Element{};
    frames_.push_back(frame);
  }

  // Ends the innermost frame of the batch's shape. A closing value list is stored in the current
  // statement, and a closing statement is judged and recorded; closing the arguments or the
  // statement list only pops the frame.
  bool close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame == Frame::kValueList) {
      element_.values.assign(std::make_move_iterator(items_.begin()),
                             std::make_move_iterator(items_.end()));
      element_.values_given = ValuesGiven::kList;
      // Items are shared across statements, so they are emptied here or the next list would start
      // with this one's moved-from values.
      items_.clear();
    } else if (frame == Frame::kStatementObject || frame == Frame::kStatementTuple) {
      const bool well_formed =
          frame == Frame::kStatementObject || (element_.parts >= 1 && element_.parts <= 3);
      record(assemble(well_formed, element_.query_is_text ? &element_.query : nullptr,
                      element_.values_given, element_.values,
                      element_.has_expected ? &element_.expected : nullptr, index_++));
    }
    return true;
  }

  // Once one statement is refused, later ones are dropped and later refusals ignored, so the
  // reported error is the one `decode_statements` would return on reaching the same element.
  void record(std::expected<SqlStatement, std::string> statement) {
    if (!first_refusal_.empty()) return;
    if (statement) {
      statements_.push_back(std::move(*statement));
    } else {
      first_refusal_ = std::move(statement.error());
    }
  }

  std::vector<Frame> frames_;
  // Set by `key` and meaningful only for values directly inside an object of the batch's shape; in
  // arrays the frame decides instead.
  Slot pending_ = Slot::kIgnored;
  KeysSeen arguments_keys_;
  Element element_;
  // The values of the list being read, moved into one vector of their number when it closes.
  std::vector<sqlite::BindValue> items_;
  std::optional<JsonTreeBuilder> nested_;
  Slot nested_slot_ = Slot::kIgnored;

  bool arguments_not_object_ = false;
  bool statements_given_ = false;
  bool statements_not_array_ = false;
  // Advances once per element of the statement list, whether it is refused as a scalar or closed
  // as an object or array.
  std::size_t index_ = 0;
  std::vector<SqlStatement> statements_;
  std::string first_refusal_;
  // Empty means the text was read without error, so whatever stops the parse must store a message
  // here.
  std::string error_;
};

}  // namespace

// Stops at the first refused element, and the statements decoded before it are discarded. An empty
// list gives an empty batch.
std::expected<std::vector<SqlStatement>, std::string> decode_statements(Json args) {
  auto list = array_arg(args, kCommand, kStatements);
  if (!list) return std::unexpected(list.error());
  // The arguments are this call's own, so query texts and values move out of them uncopied.
  Json& elements = args[kStatements];
  std::vector<SqlStatement> statements;
  statements.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto statement = decode_one(elements[i], i);
    if (!statement) return std::unexpected(statement.error());
    statements.push_back(std::move(*statement));
  }
  return statements;
}

// Blank text is treated as an empty arguments object, so it gets the same error as a missing
// `statements` argument.
std::expected<std::vector<SqlStatement>, std::string> read_statements(std::string_view args_text) {
  if (is_blank_arguments(args_text)) return decode_statements(Json::object());
  const auto turn = turn_to_read(args_text);
  StatementsReader reader;
  // The returned flag is not needed: each handler that stops the parse also sets `error_`, which
  // `result` checks first.
  Json::sax_parse(args_text, &reader);
  return std::move(reader).result();
}

}  // namespace wrenmoor
