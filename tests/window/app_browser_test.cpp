/*
 * Pins the exact text of the browser's command line, first the quoting of single arguments through
 * a table of cases, then the whole line for one executable, page URL and profile folder.
 */
#include <gtest/gtest.h>

#include "window/app_browser.hpp"

namespace wrenmoor {
namespace {

struct QuotingCase {
  const char* argument;
  const char* quoted;
};

class QuotedArgumentTest : public ::testing::TestWithParam<QuotingCase> {};

// Read back by CommandLineToArgvW's rules: backslashes count only before a quote.
TEST_P(QuotedArgumentTest, ReadsBackAsTheSameArgument) {
  EXPECT_EQ(quoted_argument(GetParam().argument), GetParam().quoted) << GetParam().argument;
}

// An empty argument needs quotes or it would vanish from the line. In a\"b the backslash before
// the quote is doubled and one more escapes the quote, giving three, while backslashes before
// ordinary characters stay single.
INSTANTIATE_TEST_SUITE_P(
    Arguments, QuotedArgumentTest,
    ::testing::Values(
        QuotingCase{"--no-first-run", "--no-first-run"},
        QuotingCase{"C:\\Users\\taro\\AppData", "C:\\Users\\taro\\AppData"},
        QuotingCase{"", "\"\""},
        QuotingCase{"C:\\Users\\Taro Yamada\\AppData", "\"C:\\Users\\Taro Yamada\\AppData\""},
        // A closing quote after a trailing backslash would otherwise be taken as a literal one.
        QuotingCase{"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        QuotingCase{"say \"hi\"", "\"say \\\"hi\\\"\""}, QuotingCase{"a\\\"b", "\"a\\\\\\\"b\""},
        QuotingCase{"tab\there", "\"tab\there\""}));

// The profile path has a space, so the quotes enclose the whole argument, switch name included;
// the URL has none and stays bare.
TEST(AppWindowCommandLineTest, OpensThePageInAnAppWindowWithTheAppsOwnProfile) {
  EXPECT_EQ(app_window_command_line(
                "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                "http://127.0.0.1:47615/?token=ab12",
                "C:\\Users\\Taro Yamada\\AppData\\Local\\local.wrenmoor.companyos\\browser"),
            "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" "
            "--app=http://127.0.0.1:47615/?token=ab12 "
            "\"--user-data-dir=C:\\Users\\Taro Yamada\\AppData\\Local\\local.wrenmoor.companyos"
            "\\browser\" --no-first-run --window-size=1280,800");
}

}  // namespace
}  // namespace wrenmoor
