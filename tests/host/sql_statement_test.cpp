// A batch's statements read straight from the arguments' text, held to what building the
// arguments' tree and decoding it gives: the same statements, the same refusals, in linear time.
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_sqlite/sql_statement.hpp"
#include "host/test_support.hpp"
#include "lib/command_args.hpp"

namespace wrenmoor {
namespace {

std::expected<std::vector<SqlStatement>, std::string> read_through_tree(std::string_view text) {
  auto args = parse_arguments(text);
  if (!args) return std::unexpected(args.error());
  return decode_statements(std::move(*args));
}

void expect_read_as_tree_decodes(std::string_view text) {
  const auto read = read_statements(text);
  const auto tree = read_through_tree(text);
  ASSERT_EQ(read.has_value(), tree.has_value())
      << text << "\nread: " << (read ? "statements" : read.error())
      << "\ntree: " << (tree ? "statements" : tree.error());
  if (!read) {
    EXPECT_EQ(read.error(), tree.error()) << text;
    return;
  }
  ASSERT_EQ(read->size(), tree->size()) << text;
  for (std::size_t i = 0; i < read->size(); ++i) {
    EXPECT_EQ((*read)[i].query, (*tree)[i].query) << text;
    EXPECT_EQ((*read)[i].expected_rows_affected, (*tree)[i].expected_rows_affected) << text;
    // Alike kind by kind (INTEGER, REAL, TEXT, NULL, or kept as JSON) and value by value.
    EXPECT_EQ((*read)[i].values, (*tree)[i].values) << text;
  }
}

TEST(ReadStatements, DecodesAndRefusesEveryTextAsTheTreeDoes) {
  const std::string deep_value = std::string(260, '[') + std::string(260, ']');
  const std::string deep_ignored = std::string(252, '[') + std::string(252, ']');
  for (const std::string& text : std::initializer_list<std::string>{
           // what the page sends, in both forms, with every kind of value
           R"({"statements":[{"query":"INSERT INTO t SELECT $1, $2","values":["a",1],)"
           R"("expectedRowsAffected":1},["UPDATE t SET a = $1",[null],0],["SELECT 1"]]})",
           R"({"statements":[["q",[true,false,-1,9223372036854775807,9223372036854775808,)"
           R"(18446744073709551615,1.5,1e3,-0.0,"é\u00e9\ud83d\ude00",""]]]})",
           R"({"statements":[]})",
           R"({"statements":[{"query":"q","values":null,"expectedRowsAffected":null}]})",
           R"({"statements":[["q",null,null]]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":2.0}]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":18446744073709551615}]})",
           // arrays and objects among the values are kept whole for the run's refusal
           R"({"statements":[["q",[{"a":1,"b":[2,{"c":null}]},[],[1.50,"x"],{}]]]})",
           // keys to ignore, at the top and in a statement, with values of any shape
           R"({"id":7,"statements":[{"note":{"k":[1,{"m":2}]},"query":"q","x":[]}],"z":{}})",
           // refused by the bridge
           "",
           " \r\n\t",
           "{}",
           R"({"statements":null})",
           R"({"statements":{}})",
           R"({"statements":"x"})",
           R"({"statements":[["q"]],"statements":[]})",
           R"({"statements":[{"values":[]}]})",
           R"({"statements":[{"query":1}]})",
           R"({"statements":[{"query":["q"]}]})",
           R"({"statements":[{"query":null}]})",
           R"({"statements":[{"query":"q","values":3}]})",
           R"({"statements":[{"query":"q","values":{"a":1}}]})",
           R"({"statements":[{"query":"q","values":"v"}]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":-1}]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":1.5}]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":"1"}]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":[1]}]})",
           R"({"statements":[{"query":"q","expectedRowsAffected":1e19}]})",
           R"({"statements":[[]]})",
           R"({"statements":[["q",[],1,2]]})",
           R"({"statements":[["q",[],1,{"deep":[[]]}]]})",
           R"({"statements":["q"]})",
           R"({"statements":[7]})",
           R"({"statements":[null]})",
           // the first element at fault is named, and a later fault in the text itself wins
           R"({"statements":[["q"],{"query":2},{"values":[]}]})",
           R"({"statements":[{"query":2}],"statements":[]})",
           R"({"statements":[{"query":2}]} x)",
           R"({"statements":[{"query":2},{"query":"q","query":"r"}]})",
           R"({"statements":[{"query":2},["q",["\xff"]]]})",
           R"({"statements":[{"query":"q","values":[{"a":1,"a":2}]}]})",
           R"({"statements":[{"query":"q","other":1,"other":2}]})",
           R"({"statements":[],"a":1,"a":2})",
           R"({"statements":[{"query":"q","values":[],"values":[]}]})",
           R"({"statements":[{"expectedRowsAffected":1,"expectedRowsAffected":1}]})",
           "[]",
           "[{\"statements\":[]}]",
           "\"statements\"",
           "null",
           "{\"statements\":[}",
           "{\"statements\":[[\"q\"]]",
           "\xef\xbb\xbf{\"statements\":[]}",
           // nesting: refused past the limit wherever it is, counting the batch's own levels
           R"({"statements":[["q",[)" + deep_value + "]]]}",
           R"({"statements":[["q",[)" + deep_ignored + "]]]}",
           R"({"statements":[["q",[[)" + deep_ignored + "]]]]}",
           R"({"statements":[["q",[)" + deep_ignored.substr(1, 502) + "]]]}",
           R"({"statements":[{"query":"q","x":)" + deep_value + "}]}",
           R"({"x":)" + deep_value + R"(,"statements":[]})",
           deep_value,
       }) {
    expect_read_as_tree_decodes(text);
  }
}

// Texts one byte away from a batch, each byte changed, dropped or repeated.
TEST(ReadStatements, ReadsNearMissesAsTheTreeDoes) {
  const std::string seed =
      R"({"statements":[{"query":"UPDATE t SET \"a\" = $1","values":[1,-2.5e1,true,null,)"
      "\"\xc3\xa9\\u00e9\""
      R"(,{"k":[]}],"expectedRowsAffected":1,"x":0},["SELECT $1",[9223372036854775808],null]]})";
  for (std::size_t at = 0; at < seed.size(); ++at) {
    std::string dropped = seed;
    dropped.erase(at, 1);
    expect_read_as_tree_decodes(dropped);
    expect_read_as_tree_decodes(seed.substr(0, at + 1) + seed.substr(at));
    for (const char replacement :
         {'"', '\\', ',', ':', '[', ']', '{', '}', '0', '-', '.', 'e', 'n', ' ', '\x80'}) {
      std::string changed = seed;
      changed[at] = replacement;
      expect_read_as_tree_decodes(changed);
    }
  }
}

std::string list_of(int count, std::string_view item) {
  std::string text;
  for (int i = 0; i < count; ++i) (text += item) += ',';
  text.pop_back();
  return text;
}

std::string batch_of(int count, std::string_view statement) {
  return R"({"statements":[)" + list_of(count, statement) + "]}";
}

std::string wide_statement(int keys) {
  std::string text = R"({"statements":[{"query":"q")";
  for (int i = 0; i < keys; ++i) text += fmt::format(R"(,"k{}":{})", i, i);
  return text + "}]}";
}

struct Shape {
  const char* name;
  std::function<std::string(int)> text;
};

class ReadStatementsCost : public ::testing::TestWithParam<Shape> {};

// A bound that leaves room for a busy machine and a sanitizer build's slower allocations.
TEST_P(ReadStatementsCost, GrowsLinearlyWithTheText) {
  const double growth = testing::growth_over_eight_times_the_text(
      [](const std::string& text) { EXPECT_TRUE(read_statements(text)); }, GetParam().text, 20000);
  EXPECT_LT(growth, 32.0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadStatementsCost,
    ::testing::Values(
        Shape{"short_tuples", [](int n) { return batch_of(n, R"(["q"])"); }},
        Shape{"statement_objects",
              [](int n) { return batch_of(n, R"({"query":"q","values":[1,"a"],"x":{}})"); }},
        Shape{"one_long_values_list",
              [](int n) { return R"({"statements":[["q",[)" + list_of(n, "[]") + "]]]}"; }},
        Shape{"one_wide_statement", [](int n) { return wide_statement(n); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
