// Reading JSON text from outside: the tree it builds, and a cost linear in the text's size.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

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

std::chrono::nanoseconds fastest_read(const std::string& text) {
  auto best = std::chrono::nanoseconds::max();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(parse_arguments(text));
    best = std::min(best, std::chrono::steady_clock::now() - start);
  }
  return best;
}

class JsonReadCost : public ::testing::TestWithParam<Shape> {};

// Eight times the text, about eight times the time: a quadratic reader takes 64 times as long.
TEST_P(JsonReadCost, GrowsLinearlyWithTheText) {
  constexpr int kSmall = 20000;
  const auto small = fastest_read(GetParam().text(kSmall));
  const auto large = fastest_read(GetParam().text(8 * kSmall));
  const double ratio = static_cast<double>(large.count()) / static_cast<double>(small.count());
  EXPECT_LT(ratio, 24.0) << "small " << small.count() << " ns, large " << large.count() << " ns";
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
