/*
 * Checks a keyed 64-bit hash, the fingerprint made from it for a file path, and the conversion of
 * ill-formed names to text, against fixed expected values. The hash is tested first with explicit
 * keys and round counts, then in its fixed form, and the fingerprint must then give the same
 * number for the same path. The last two suites feed utf8_lossy the kinds of broken bytes and
 * UTF-16 units that the fingerprint tests put in path names.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_sqlite/app_sql_commands.hpp"
#include "app_sqlite/siphash.hpp"
#include "lib/unicode_text.hpp"

namespace wrenmoor {
namespace {

// Takes the view's length, so a literal's closing zero is not hashed, and a char such as \xff
// becomes the byte 255 whether or not char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(SipHash, TwoFourMatchesTheReferenceVectors) {
  std::vector<std::uint8_t> message;
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
  // Fifteen bytes, 00 to 0e, make one full eight-byte word and a seven-byte tail, so this covers
  // both the word loop and the padded last block; the empty message above covers the last block
  // alone.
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
  // No \xff is passed here because the function appends it itself: the digits are those of the
  // hash expected above, in lower case and without 0x.
  EXPECT_EQ(path_fingerprint("/home/user/.config/local.wrenmoor.companyos/wrenmoor_company.db"),
            "503982a40df69112");
  EXPECT_EQ(path_fingerprint("x").size(), 16u);
}

// Linux names are bytes: one that is not UTF-8 is hashed as its text with U+FFFD in place of the
// bad bytes.
TEST(PathFingerprint, NameOfBytesHashesAsLossyText_LinuxOnlyNamesAreBytes) {
  // Neither 0xff nor 0xfe can occur in UTF-8, so each is replaced on its own and two U+FFFD are
  // expected.
  EXPECT_EQ(path_fingerprint("/home/\xff\xfe/wrenmoor_company.db"),
            path_fingerprint("/home/\uFFFD\uFFFD/wrenmoor_company.db"));
}

// Windows names are UTF-16: one with an unpaired surrogate is hashed as its text with U+FFFD.
TEST(PathFingerprint, NameOfUtf16HashesAsLossyText_WindowsOnlyNamesAreUtf16) {
  if (sizeof(std::filesystem::path::value_type) != sizeof(char16_t)) GTEST_SKIP();
  // 0xD800 is a high surrogate and no low one follows, so it is unpaired. The x after it also ends
  // the escape, as it is not a hex digit.
  const std::wstring name = L"C:\\Users\\\xD800x\\wrenmoor_company.db";
  EXPECT_EQ(path_fingerprint(std::filesystem::path(name)),
            path_fingerprint(std::filesystem::path(L"C:\\Users\\\uFFFDx\\wrenmoor_company.db")));
}

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string text;
};
class Utf8LossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, ReplacesEachMaximalIllFormedSubsequenceWithOneReplacementCharacter) {
  EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

// A cut-off but so far valid start counts as one: F0 9F 98 gives a single U+FFFD. In E0 80 80 the
// second byte may not follow E0, so E0 is replaced alone and each 80 is then a stray byte, three
// in all; ED A0 80 and F4 90 80 80 go the same way.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8LossyTest,
    ::testing::Values(
        LossyCase{"well_formed_text_is_kept", "a\u00e9\u3042\U0001F600", "a\u00e9\u3042\U0001F600"},
        LossyCase{"stray_byte", "a\377b", "a\uFFFDb"},  // octal, as "\xffb" would be one escape
        LossyCase{"truncated_sequence_is_one_character", "\xF0\x9F\x98x", "\uFFFDx"},
        LossyCase{"truncated_at_the_end", "a\xE3\x81", "a\uFFFD"},
        LossyCase{"overlong_form_byte_by_byte", "\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
        LossyCase{"surrogate_byte_by_byte", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        LossyCase{"above_the_last_code_point", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case {
  const char* name;
  std::u16string units;
  std::string text;
};
class Utf16LossyTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16LossyTest, ReplacesEachUnpairedSurrogateWithOneReplacementCharacter) {
  EXPECT_EQ(utf8_lossy(std::u16string_view(GetParam().units)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Units, Utf16LossyTest,
    ::testing::Values(
        Utf16Case{"well_formed_text_is_kept", u"a\u00e9\u3042\U0001F600",
                  "a\u00e9\u3042\U0001F600"},
        Utf16Case{"lone_high_surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\uFFFDb"},
        Utf16Case{"lone_low_surrogate", std::u16string{char16_t(0xDE00), u'b'}, "\uFFFDb"},
        Utf16Case{"high_surrogate_at_the_end", std::u16string{u'a', char16_t(0xD83D)}, "a\uFFFD"},
        Utf16Case{"reversed_pair_is_two_characters",
                  std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
