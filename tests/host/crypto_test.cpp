// The platform's crypto backend: published SHA-384 vectors, the token's shape, and comparison.
#include <string>

#include <gtest/gtest.h>

#include "lib/crypto.hpp"

namespace wrenmoor::crypto {
namespace {

// `name` becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct DigestCase {
  const char* name;
  std::string data;
  const char* hex;
};

class Sha384Test : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha384Test, MatchesTheKnownDigest) {
  // value() throws if the backend reports an error, which fails the test. The digests are compared
  // as text, so the backend must write lower-case hex.
  EXPECT_EQ(sha384_hex(GetParam().data).value(), GetParam().hex);
}

// The million bytes fill 7812 blocks of 128 and leave 64 over, so this case covers both a long run
// of blocks and a partly filled last one.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha384Test,
    ::testing::Values(
        DigestCase{"empty", "",
                   "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65"
                   "fbd51ad2f14898b95b"},
        DigestCase{"abc", "abc",
                   "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc"
                   "2358baeca134c825a7"},
        // Spans two blocks once padded.
        DigestCase{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e"
                   "6f5fe95b1fe3c8452b"},
        DigestCase{"million_a", std::string(1'000'000, 'a'),
                   "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4"
                   "ebae97ddd87f3d8985"},
        // Migration texts are UTF-8: the digest is of the bytes.
        DigestCase{"japanese_utf8", "こんにちは、世界。鍵の確認 🔑",
                   "5084a77ff03d63110b1624e9f17f3f16b45c255879d16d8336d3fbc80c3b62022f0d5e740b89df"
                   "21e8ff0f827edd6c8e"}),
    [](const auto& info) { return std::string(info.param.name); });

// 32 bytes make 64 characters. Zero bytes is a valid request that gives an empty string, not an
// error.
TEST(RandomHex, GivesTwoLowerCaseHexCharactersPerByteAndNeverRepeats) {
  const std::string first = random_hex(32).value();
  const std::string second = random_hex(32).value();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(random_hex(0).value(), "");
}

// The inputs are std::string rather than const char* so that a case can hold a zero byte.
struct ComparisonCase {
  const char* name;
  std::string a;
  std::string b;
  bool equal;
};

class ConstantTimeEqualTest : public ::testing::TestWithParam<ComparisonCase> {};

// Both orders are checked because either side may be the shorter: a loop bounded by one argument's
// length could take "3f9" and "3f9a" for equal in one order only. The test looks at the answer,
// not at the time taken.
TEST_P(ConstantTimeEqualTest, IsTrueOnlyForTheSameBytes) {
  EXPECT_EQ(equal_in_constant_time(GetParam().a, GetParam().b), GetParam().equal);
  EXPECT_EQ(equal_in_constant_time(GetParam().b, GetParam().a), GetParam().equal);
}

// The embedded_nul strings differ only after the zero byte; a comparison that stopped there would
// see "3f" twice and call them equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantTimeEqualTest,
    ::testing::Values(ComparisonCase{"same", "3f9a", "3f9a", true},
                      ComparisonCase{"both_empty", "", "", true},
                      ComparisonCase{"first_byte_differs", "xf9a", "3f9a", false},
                      ComparisonCase{"last_byte_differs", "3f9a", "3f9b", false},
                      ComparisonCase{"prefix", "3f9", "3f9a", false},
                      ComparisonCase{"empty_against_text", "", "3f9a", false},
                      ComparisonCase{"embedded_nul", std::string("3f\0a", 4),
                                     std::string("3f\0b", 4), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor::crypto
