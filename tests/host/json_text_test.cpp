// Reading JSON text from outside: the tree it builds, and a cost linear in the text's size.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/test_support.hpp"
#include "lib/byte_budget.hpp"
#include "lib/command_args.hpp"
#include "lib/json_text.hpp"

namespace wrenmoor {
namespace {

std::string wide_object(int keys, std::string_view last) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += fmt::format(R"("k{}":{},)", i, i);
  return text + std::string(last) + "}";
}

TEST(JsonText, WideObjectsKeepTheirKeyOrderAndStillFindARepeatedKey) {
  const std::string text = wide_object(40, R"("k39x":true)");
  auto parsed = parse_json_text(text, true);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->dump(), text);

  EXPECT_EQ(parse_json_text(wide_object(40, R"("k3":0)"), true).error(), "repeated key `k3`");
  // Where repeats are allowed the last value wins, in the first one's place.
  auto repeated = parse_json_text(wide_object(40, R"("k3":"last")"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->size(), 40u);
  EXPECT_EQ(std::next(repeated->begin(), 3).key(), "k3");
  EXPECT_EQ((*repeated)["k3"], "last");
}

TEST(JsonText, ScalarsAndTrailingTextFollowJsonRules) {
  EXPECT_EQ(*parse_json_text(R"([1,-2,3.5,"é",null,true,18446744073709551615])"),
            Json::parse(R"([1,-2,3.5,"é",null,true,18446744073709551615])"));
  for (const char* bad : {"", "[1,]", "{} {}", "[\"\xff\"]", "01", "[1"}) {
    EXPECT_EQ(parse_json_text(bad).error(), kNotValidJson) << bad;
  }
}

// The library's own reader is the reference: the same texts are accepted, with the same values
// and number types (unsigned, signed, double), and the same texts refused.
void expect_read_as_library_does(const std::string& text) {
  const auto ours = parse_json_text(text);
  const Json theirs = Json::parse(text, nullptr, false);
  ASSERT_EQ(ours.has_value(), !theirs.is_discarded()) << text;
  if (!ours) return;
  EXPECT_EQ(ours->dump(), theirs.dump()) << text;
  const Json our_leaves = ours->flatten();
  const Json their_leaves = theirs.flatten();
  for (const auto& [pointer, leaf] : our_leaves.items()) {
    EXPECT_EQ(leaf.type(), their_leaves[pointer].type()) << text << " at " << pointer;
  }
}

TEST(JsonText, ReadsEveryTextAsTheLibraryDoes) {
  for (const char* text : {
           // numbers: integer kinds at their limits, doubles past a double's range
           "[0,-0,1,-1,9223372036854775807,-9223372036854775808,-9223372036854775809]",
           "[18446744073709551615,18446744073709551616,1.5,-2.5e3,1E2,1e+2,0.000001e-3]",
           "[1e-400,-1e-400,1e-320,2.5e-310,0.0000e999,123456789e-999,0.5e-99999999999999]",
           "[1e400]",
           "[-1e400]",
           "[0.1e310]",
           "[12345e305]",
           "[01]",
           "[1.]",
           "[.5]",
           "[-]",
           "[+1]",
           "[1e]",
           "[1e+]",
           "[-01]",
           "[0x10]",
           "[1.e5]",
           // strings: escapes, surrogate pairs, raw UTF-8 and what is not UTF-8
           R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20AC","\ud83d\ude00","\u0000"])",
           R"(["\ud83d"])",
           R"(["\ude00"])",
           R"(["\ud83d\u0041"])",
           R"(["\x"])",
           R"(["\u12"])",
           "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
           "[\"\xc0\xaf\"]",
           "[\"\xed\xa0\x80\"]",
           "[\"\xf4\x90\x80\x80\"]",
           "[\"\xe0\x80\xaf\"]",
           "[\"\xc3\"]",
           "[\"\x80\"]",
           "[\"tab\there\"]",
           "[\"new\nline\"]",
           "[\"open]",
           // structure, literals, space and a byte order mark
           " {\"a\" : [ {} , [ ] , { \"b\" : null } ] , \"c\" : true }\r\n\t",
           "[true,false,null]",
           "[tru]",
           "[nul]",
           "[True]",
           "{\"a\"}",
           "{\"a\":}",
           "{a:1}",
           "{\"a\":1,}",
           "[,1]",
           "[1 2]",
           "{\"a\":1 \"b\":2}",
           "[]]",
           "{}}",
           "\"top\"",
           "42",
           "\xef\xbb\xbf[1]",
           "\xef\xbb[1]",
           "[1]\xef\xbb\xbf",
           "\x0c[1]",
       }) {
    expect_read_as_library_does(text);
  }
}

// Texts one byte away from a valid one, each byte changed, dropped or repeated.
TEST(JsonText, ReadsNearMissesAsTheLibraryDoes) {
  const std::string seed =
      "{\"q\":\"SELECT name FROM t WHERE \\\"x\\\" = "
      "\xc3\xa9\\u00e9\",\"v\":[1,-2,3.5e-1,true,null,{}],\"n\":{\"k\":[]}}";
  for (std::size_t at = 0; at < seed.size(); ++at) {
    std::string dropped = seed;
    dropped.erase(at, 1);
    expect_read_as_library_does(dropped);
    expect_read_as_library_does(seed.substr(0, at + 1) + seed.substr(at));
    for (const char replacement :
         {'"', '\\', ',', ':', '[', '}', '0', 'e', '-', ' ', '\x80', '\x1f', '\x7f'}) {
      std::string changed = seed;
      changed[at] = replacement;
      expect_read_as_library_does(changed);
    }
  }
}

// The shapes that a reader rescanning a parent, or searching the keys seen so far, reads in
// quadratic time.
struct Shape {
  const char* name;
  std::function<std::string(int)> text;
};

std::string array_of(int count, std::string_view item) {
  std::string text = R"({"v":[)";
  for (int i = 0; i < count; ++i) (text += item) += ',';
  text.back() = ']';
  return text + "}";
}

class JsonReadCost : public ::testing::TestWithParam<Shape> {};

// Eight times the text, about eight times the time: a quadratic reader takes 64 times as long.
// The bound leaves room for a busy machine and a sanitizer build's slower allocations.
TEST_P(JsonReadCost, GrowsLinearlyWithTheText) {
  const double growth = testing::growth_over_eight_times_the_text(
      [](const std::string& text) { EXPECT_TRUE(parse_arguments(text)); }, GetParam().text, 20000);
  EXPECT_LT(growth, 32.0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, JsonReadCost,
    ::testing::Values(Shape{"small_objects",
                            [](int n) { return array_of(n, R"({"id":1,"ok":true})"); }},
                      Shape{"empty_objects", [](int n) { return array_of(n, "{}"); }},
                      Shape{"empty_arrays", [](int n) { return array_of(n, "[]"); }},
                      Shape{"wide_object",
                            [](int n) { return R"({"v":)" + wide_object(n, R"("end":0)") + "}"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteBudget, ATakerWaitsUntilEnoughIsGivenBackAndAnOversizedOneGetsItAll) {
  ByteBudget budget(100);
  auto first = std::make_unique<ByteBudget::Lease>(budget.take(70));
  auto second = std::async(std::launch::async, [&] { budget.take(50); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  first.reset();
  EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Larger than the whole budget: it waits for nothing once the budget is free.
  auto oversized = std::async(std::launch::async, [&] { budget.take(1000); });
  EXPECT_EQ(oversized.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace wrenmoor
