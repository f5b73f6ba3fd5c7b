#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_sqlite/app_sql_commands.hpp"
#include "app_sqlite/siphash.hpp"

namespace wrenmoor {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(SipHash, TwoFourMatchesTheReferenceVectors) {
  std::vector<std::uint8_t> message;
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
  for (std::uint8_t i = 0; i < 15; ++i) message.push_back(i);
  EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
}

// Reference values from CPython's str/bytes hash (SipHash-1-3, keys 0 under PYTHONHASHSEED=0).
TEST(SipHash, OneThreeWithZeroKeysMatchesAnIndependentImplementation) {
  EXPECT_EQ(siphash13(bytes_of("abc")), 0xc03bc3a0042630f2ULL);
  EXPECT_EQ(
      siphash13(bytes_of("/home/user/.config/local.wrenmoor.companyos/wrenmoor_company.db\xff")),
      0x503982a40df69112ULL);
}

TEST(PathFingerprint, HashesThePathFollowedByFFAsSixteenHexDigits) {
  EXPECT_EQ(path_fingerprint("/home/user/.config/local.wrenmoor.companyos/wrenmoor_company.db"),
            "503982a40df69112");
  EXPECT_EQ(path_fingerprint("x").size(), 16u);
}

}  // namespace
}  // namespace wrenmoor
