/*
 * Checks the decisions made about what a page asks for: whether an address is the app's own,
 * whether content is saved as a download, whether a link opens in the default handler, how a JSON
 * message becomes a command and its answer, and how a file name gets a number. They are plain
 * function calls, tested by tables of inputs and expected results with no window open. The call's
 * id links decoding and answering: it is read from the message, kept in a refusal once known, and
 * written back in the answer.
 */
#include <gtest/gtest.h>

#include "window/page_policy.hpp"

namespace wrenmoor {
namespace {

// Scheme and host only, with no slash at the end: addresses may go on with a path, a query or a
// fragment, or stop right here.
constexpr std::string_view kOrigin = "wrenmoor://app";

// Used by two suites with different meanings of expected. The rows have no name, so the tests
// print the address on failure.
struct UriCase {
  const char* uri;
  bool expected;
};

class AppOriginTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(AppOriginTest, OnlyTheExactSchemeAndHostAreTheAppOrigin) {
  EXPECT_EQ(is_on_origin(GetParam().uri, kOrigin), GetParam().expected) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Uris, AppOriginTest,
    ::testing::Values(UriCase{"wrenmoor://app/index.html", true}, UriCase{"wrenmoor://app", true},
                      UriCase{"wrenmoor://app?x=1", true}, UriCase{"wrenmoor://app#top", true},
                      UriCase{"wrenmoor://app.evil.example/index.html", false},
                      UriCase{"wrenmoor://app:8080/index.html", false},
                      UriCase{"wrenmoor://app@evil.example/", false},
                      UriCase{"wrenmoor://ap/index.html", false},
                      UriCase{"https://app/index.html", false},
                      UriCase{"blob:wrenmoor://app/0f8e", false}, UriCase{"about:blank", false}));

class PageMadeContentTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(PageMadeContentTest, OnlyTheAppsOwnBlobsAndDataUrlsAreSavedAsDownloads) {
  EXPECT_EQ(is_page_made_content(GetParam().uri, kOrigin), GetParam().expected) << GetParam().uri;
}

// For a blob, the address after "blob:" must be on the app's origin, so "app.evil" fails as it
// does above; the scheme may be in upper case. A data address holds its content itself and names
// no origin, so there is none to compare. The app's own pages and local files are not content made
// by the page.
INSTANTIATE_TEST_SUITE_P(Uris, PageMadeContentTest,
                         ::testing::Values(UriCase{"blob:wrenmoor://app/0f8e-41", true},
                                           UriCase{"BLOB:wrenmoor://app/0f8e-41", true},
                                           UriCase{"data:text/plain;charset=utf-8,hello", true},
                                           UriCase{"blob:https://evil.example/0f8e-41", false},
                                           UriCase{"blob:wrenmoor://app.evil/0f8e-41", false},
                                           UriCase{"wrenmoor://app/index.html", false},
                                           UriCase{"file:///home/owner/note.txt", false}));

struct LinkCase {
  const char* name;
  LinkActivation link;
  bool opens;
};

class LinkOpeningTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkOpeningTest, OpensOnlyAUsersPrimaryNewWindowClickOnAnAllowedScheme) {
  EXPECT_EQ(opens_in_default_handler(GetParam().link), GetParam().opens);
}

// Meets all the conditions for opening. The rows below change the address, or the keys and the
// new-window flag, so a false result points to what was changed.
constexpr LinkActivation kBlankClick{.uri = "https://example.com/guide",
                                     .primary_button = true,
                                     .user_gesture = true,
                                     .new_window = true};

LinkActivation with_uri(const char* uri) {
  LinkActivation link = kBlankClick;
  link.uri = uri;
  return link;
}

// Sets all three flags at once, so each row states the full combination: modified(false, true,
// false) is a Ctrl or Shift click on a link that does not ask for a new window itself.
LinkActivation modified(bool new_window, bool ctrl_or_shift, bool meta_or_alt) {
  LinkActivation link = kBlankClick;
  link.new_window = new_window;
  link.ctrl_or_shift = ctrl_or_shift;
  link.meta_or_alt = meta_or_alt;
  return link;
}

// A new window may be asked for by the link or by Ctrl or Shift; either is enough, and a click
// with neither stays with the page. Meta or Alt refuses even when the link asks for a new window.
// The scheme must be http, https, mailto or tel in these rows, in either case, and an address
// without one is refused. The last two rows show that an https link is still refused without the
// primary button or without a user gesture.
INSTANTIATE_TEST_SUITE_P(
    Clicks, LinkOpeningTest,
    ::testing::Values(LinkCase{"HttpsBlank", kBlankClick, true},
                      LinkCase{"HttpBlank", with_uri("http://example.com/"), true},
                      LinkCase{"MailtoBlank", with_uri("mailto:owner@example.com"), true},
                      LinkCase{"TelBlank", with_uri("tel:+81-3-0000-0000"), true},
                      LinkCase{"UpperCaseScheme", with_uri("HTTPS://example.com/"), true},
                      LinkCase{"CtrlOrShiftWithoutBlank", modified(false, true, false), true},
                      LinkCase{"PlainClickWithoutBlank", modified(false, false, false), false},
                      LinkCase{"MetaOrAlt", modified(true, false, true), false},
                      LinkCase{"File", with_uri("file:///etc/passwd"), false},
                      LinkCase{"Ftp", with_uri("ftp://example.com/x"), false},
                      LinkCase{"Javascript", with_uri("javascript:alert(1)"), false},
                      LinkCase{"AppScheme", with_uri("wrenmoor://app/index.html"), false},
                      LinkCase{"NoScheme", with_uri("example.com"), false},
                      LinkCase{"SecondaryButton",
                               LinkActivation{.uri = "https://example.com/",
                                              .primary_button = false,
                                              .user_gesture = true,
                                              .new_window = true},
                               false},
                      LinkCase{"ScriptClick",
                               LinkActivation{.uri = "https://example.com/",
                                              .primary_button = true,
                                              .user_gesture = false,
                                              .new_window = true},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer to a message whose outer shape, command or id is wrong; faults inside args have texts
// of their own.
constexpr const char* kMalformed = "invalid message: expected {command: string, args: object}";

// The command decides how args_or_error is read: with a command it is the JSON text of the
// expected arguments, and with nullptr it is the expected error text.
struct MessageCase {
  const char* name;
  std::string json;
  const char* command;  // nullptr: refused with `error`
  const char* args_or_error;
  // When left out, the row expects no id at all, which differs from an id of 0.
  std::optional<std::uint64_t> id = {};
};

class BridgeCallTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BridgeCallTest, DecodesACommandNameAnObjectOfArgumentsAndTheCallsId) {
  const auto& param = GetParam();
  auto call = decode_bridge_call(param.json);
  // A refusal is checked for its id as well as its text, and the return keeps the lines below from
  // reading a call that is not there.
  if (param.command == nullptr) {
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error().error, param.args_or_error);
    EXPECT_EQ(call.error().id, param.id);
    return;
  }
  ASSERT_TRUE(call.has_value()) << call.error().error;
  EXPECT_EQ(call->command, param.command);
  // Both sides are compared as parsed values, so spacing in the text does not matter.
  EXPECT_EQ(call->args, Json::parse(param.args_or_error));
  EXPECT_EQ(call->id, param.id);
}

// Missing args become {}, but null or an array is refused. An id must be a whole number from 0 to
// 9007199254740991, which is 2^53 - 1, the largest integer JavaScript counts as safe; 5.0 is taken
// as 5, while one past the limit, 1.5, -1, text and null are refused. The 300 brackets exceed the
// limit of 256 levels. A fault of depth or a repeated key ends the reading where it stands: an id
// of 6 before args comes back with the error, but the same id after them does not.
INSTANTIATE_TEST_SUITE_P(
    Messages, BridgeCallTest,
    ::testing::Values(
        MessageCase{"WithArgs", R"({"command":"sql_load","args":{"db":"sqlite:a.db"}})", "sql_load",
                    R"({"db":"sqlite:a.db"})"},
        MessageCase{"WithoutArgs", R"({"command":"app_sql_init"})", "app_sql_init", "{}"},
        MessageCase{"ArgsArray", R"({"command":"sql_load","args":["sqlite:a.db"]})", nullptr,
                    "invalid args: the arguments must be a JSON object"},
        MessageCase{"ArgsNull", R"({"command":"sql_load","args":null})", nullptr,
                    "invalid args: the arguments must be a JSON object"},
        MessageCase{"CommandNotText", R"({"command":7,"args":{}})", nullptr, kMalformed},
        MessageCase{"NotAnObject", R"("sql_load")", nullptr, kMalformed},
        MessageCase{"Empty", "", nullptr, kMalformed},
        MessageCase{"RepeatedArgumentKey", R"({"command":"sql_load","args":{"db":"a","db":"b"}})",
                    nullptr, "invalid args: repeated key `db`"},
        MessageCase{"NestedTooDeep",
                    R"({"command":"sql_execute","args":{"values":)" + std::string(300, '[') +
                        std::string(300, ']') + "}}",
                    nullptr, "invalid args: nested more than 256 levels deep"},
        MessageCase{"WithId", R"({"id":7,"command":"app_sql_init","args":{}})", "app_sql_init",
                    "{}", 7},
        MessageCase{"IdZero", R"({"id":0,"command":"app_sql_init"})", "app_sql_init", "{}", 0},
        MessageCase{"IdLargestSafeInteger", R"({"id":9007199254740991,"command":"app_sql_init"})",
                    "app_sql_init", "{}", 9007199254740991},
        MessageCase{"IdWrittenAsWholeFloat", R"({"id":5.0,"command":"app_sql_init"})",
                    "app_sql_init", "{}", 5},
        MessageCase{"IdPastTheSafeIntegers", R"({"id":9007199254740992,"command":"x"})", nullptr,
                    kMalformed},
        MessageCase{"IdBeyond64Bits", R"({"id":18446744073709551616,"command":"x"})", nullptr,
                    kMalformed},
        MessageCase{"IdNegative", R"({"id":-1,"command":"x"})", nullptr, kMalformed},
        MessageCase{"IdFractional", R"({"id":1.5,"command":"x"})", nullptr, kMalformed},
        MessageCase{"IdText", R"({"id":"1","command":"x"})", nullptr, kMalformed},
        MessageCase{"IdNull", R"({"id":null,"command":"x"})", nullptr, kMalformed},
        // Once the id is read, a refusal carries it back to the call.
        MessageCase{"IdWithoutCommand", R"({"id":4,"args":{}})", nullptr, kMalformed, 4},
        MessageCase{"IdBeforeArgsNestedTooDeep",
                    R"({"id":6,"command":"sql_execute","args":{"values":)" + std::string(300, '[') +
                        std::string(300, ']') + "}}",
                    nullptr, "invalid args: nested more than 256 levels deep", 6},
        MessageCase{"IdBeforeArgsWithRepeatedKey",
                    R"({"id":6,"command":"sql_load","args":{"db":"a","db":"b"}})", nullptr,
                    "invalid args: repeated key `db`", 6},
        MessageCase{"IdAfterArgsNestedTooDeep",
                    R"({"command":"sql_execute","args":{"values":)" + std::string(300, '[') +
                        std::string(300, ']') + R"(},"id":6})",
                    nullptr, "invalid args: nested more than 256 levels deep"},
        MessageCase{"IdWithArgsArray", R"({"id":4,"command":"x","args":[]})", nullptr,
                    "invalid args: the arguments must be a JSON object", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeAnswer, WrapsAResultOrARejectionTextInTheEnvelopeThePageReads) {
  EXPECT_EQ(bridge_answer(Json::array({1, 2})), R"({"ok":true,"value":[1,2]})");
  // A null result is still a success, and "value" is written for it, so the page can tell it from
  // a rejection, which has "error" instead.
  EXPECT_EQ(bridge_answer(Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge_answer(std::unexpected(std::string("sql: no such table"))),
            R"({"ok":false,"error":"sql: no such table"})");
}

TEST(BridgeAnswer, CarriesTheCallsIdBackWhenItHadOne) {
  // 0 is a real id and must be written; leaving out the argument, as in the test above, is what
  // drops the key. The answers are compared as exact text, so the order of keys counts, with the
  // id first.
  EXPECT_EQ(bridge_answer(Json::array({1}), 0), R"({"id":0,"ok":true,"value":[1]})");
  EXPECT_EQ(bridge_answer(std::unexpected(std::string("sql: busy")), 9007199254740991),
            R"({"id":9007199254740991,"ok":false,"error":"sql: busy"})");
}

TEST(BridgeAnswer, InvalidUtf8FromTheDatabaseStillAnswersThePage) {
  // E9 opens a three-byte UTF-8 sequence that never continues, so it is replaced by EF BF BD, the
  // bytes of U+FFFD. The rest of the text is kept, and the page gets a success, not an error.
  EXPECT_EQ(bridge_answer(Json("caf\xE9")), "{\"ok\":true,\"value\":\"caf\xEF\xBF\xBD\"}");
}

struct NumberedNameCase {
  const char* name;
  // 0 leaves the name as it is; from 1 on, the number is added in parentheses after a space.
  unsigned number;
  const char* expected;
};

class NumberedFileNameTest : public ::testing::TestWithParam<NumberedNameCase> {};

TEST_P(NumberedFileNameTest, PutsTheNumberBeforeTheLastExtension) {
  EXPECT_EQ(numbered_file_name(GetParam().name, GetParam().number), GetParam().expected);
}

// The name is split at its last dot, so "archive.tar.gz" becomes "archive.tar (1).gz". A dot that
// only begins the name starts no extension, and ".profile" gets its number at the end, while
// ".config.json" has a later dot to split at. "notes." has an empty extension and keeps its dot
// after the number. The last row shows that text outside ASCII and a space in the name are kept.
INSTANTIATE_TEST_SUITE_P(
    Names, NumberedFileNameTest,
    ::testing::Values(NumberedNameCase{"report.txt", 0, "report.txt"},
                      NumberedNameCase{"report.txt", 1, "report (1).txt"},
                      NumberedNameCase{"report.txt", 12, "report (12).txt"},
                      NumberedNameCase{"archive.tar.gz", 1, "archive.tar (1).gz"},
                      NumberedNameCase{"README", 2, "README (2)"},
                      NumberedNameCase{".profile", 1, ".profile (1)"},
                      NumberedNameCase{".config.json", 1, ".config (1).json"},
                      NumberedNameCase{"notes.", 1, "notes (1)."},
                      NumberedNameCase{"議事録 2026.md", 3, "議事録 2026 (3).md"}));

}  // namespace
}  // namespace wrenmoor
