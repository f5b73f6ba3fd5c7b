// The chat proxy through the dispatcher, sending over the platform transport to a fake OpenAI
// API on loopback.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/fake_openai_server.hpp"
#include "host/in_memory_credential_store.hpp"
#include "lib/capability.hpp"
#include "openai_proxy/api_base_url.hpp"
#include "openai_proxy/openai_proxy.hpp"
#include "secrets/provider_secret.hpp"

namespace wrenmoor {
namespace {

using testing::chat_reply;
using testing::completion_reply;
using testing::error_reply;
using testing::FakeOpenAiServer;
using testing::InMemoryCredentialStore;
using testing::ScriptedReply;

// Sends chat commands through a CommandDispatcher and checks two ends: the result the caller gets
// and the request the scripted server recorded. OpenAiProxyTest owns the server, credential store,
// worker pool and dispatcher, and most parameterized suites derive from it, adding a table of
// cases to one test body. The usual order is to store a key, script the reply, then call chat,
// because the key and the reply must be in place before the command runs. TimeLimit and
// OpenAiBaseUrl need no server and call the checked functions directly. Rejections are compared as
// complete "code: text" strings, so changing either half of a message breaks these tables.
constexpr const char* kKey = "sk-test-0123456789";

// Overrides replace whole top-level keys: passing an empty `messages` array drops both default
// messages rather than merging with them. A null override stays in the request as an explicit
// null, which the nulls_are_defaults case relies on. The Japanese message makes the request carry
// text outside ASCII.
Json chat_request(Json overrides = Json::object()) {
  Json request = {{"model", "gpt-4o-mini"},
                  {"messages",
                   {{{"role", "system"}, {"content", "You write JSON."}},
                    {{"role", "user"}, {"content", "こんにちは"}}}}};
  request.update(overrides);
  return request;
}

// Members are destroyed in reverse order of declaration, so the dispatcher goes before the worker
// pool it was built on, and the server goes last. Keep `dispatcher_` below `workers_` when adding
// fields.
class OpenAiProxyTest : public ::testing::Test {
 protected:
  // Member initializers have run by the time this body does, so the server already has its URL and
  // the store and pool exist.
  OpenAiProxyTest() { connect_to(fake_.base_url()); }

  // Points a fresh proxy at `base_url`.
  void connect_to(const std::string& base_url) {
    // Replacing the dispatcher drops the commands registered for the previous URL, so a test can
    // reconnect without registering the same names twice. The store is kept, so a key written
    // before reconnecting still applies.
    dispatcher_ = std::make_unique<CommandDispatcher>(main_window_capability(), workers_);
    // The proxy is a temporary that is gone after this statement, so the registered commands must
    // themselves hold on to whatever they use when called later.
    OpenAiProxy(store_, make_http_transport(), base_url).register_commands(*dispatcher_);
  }

  // Writes to the address that the provider entry for "openai" gives, the place the proxy is
  // expected to read from. The assertion returns from this helper alone; the calling test carries
  // on after a failed write. Taking a string_view lets a key contain a NUL byte.
  void store_key(std::string_view key = kKey) {
    ASSERT_TRUE(store_->write(open_provider_entry("openai")->address, key));
  }

  // Wraps the body under the `request` argument, so it passes the argument checks of the bridge
  // before the command's own checks. Both kinds of rejection come back in the same CommandResult.
  CommandResult chat(const Json& request) {
    return dispatcher_->call("openai_chat_completions", {{"request", request}});
  }

  // The body of the one request the fake received.
  Json sent_body() {
    // EXPECT is used because a fatal assertion cannot appear in a function that returns a value.
    // With no request recorded, the guard below returns a null Json instead of reading the front
    // of an empty list.
    const auto requests = fake_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? Json() : requests.front().json();
  }

  FakeOpenAiServer fake_;
  std::shared_ptr<CredentialStore> store_ = std::make_shared<InMemoryCredentialStore>();
  WorkerPool workers_{2, 2};
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

// Covers the full round trip: trimming and defaults on the way out, and the renaming of reply
// fields to camel case on the way back.
TEST_F(OpenAiProxyTest, SendsTheKeyAsBearerAndAnswersTheReplyFields) {
  store_key();
  fake_.reply_with(completion_reply(R"({"title":"記事"})"));

  // The padding mixes ASCII spaces with U+3000, the ideographic space. The body checked below has
  // plain `gpt-4o-mini`, so both kinds must be trimmed.
  auto result = chat(chat_request({{"model", "  gpt-4o-mini \u3000"}}));

  ASSERT_TRUE(result) << result.error();
  // The model answered is the dated name from the reply, not the one requested. `refusal` is
  // present as null when the model did not refuse, so callers can count on the key being there.
  EXPECT_EQ(*result,
            Json({{"content", R"({"title":"記事"})"},
                  {"model", "gpt-4o-mini-2024-07-18"},
                  {"usage", {{"promptTokens", 12}, {"completionTokens", 5}, {"totalTokens", 17}}},
                  {"finishReason", "stop"},
                  {"refusal", nullptr}}));
  const auto requests = fake_.requests();
  // Fatal, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].headers.at("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  // Comparing the whole body also catches an extra field, such as `maxTokens` or `timeoutMs`
  // leaking through under its caller-side name. The last three fields come from defaults, as the
  // request set none of them.
  EXPECT_EQ(requests[0].json(), Json({{"model", "gpt-4o-mini"},
                                      {"messages",
                                       {{{"role", "system"}, {"content", "You write JSON."}},
                                        {{"role", "user"}, {"content", "こんにちは"}}}},
                                      {"max_tokens", 2048},
                                      {"temperature", 0.4},
                                      {"response_format", {{"type", "json_object"}}}}));
}

// The command takes no arguments, so its model, prompt and 32-token limit must come from the proxy
// itself. No reply is scripted here; the server's own default reply answers.
TEST_F(OpenAiProxyTest, ConnectionTestSendsTheFixedSmallRequest) {
  store_key();
  auto result = dispatcher_->call("openai_connection_test", Json::object());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["model"], "gpt-4o-mini-2024-07-18");
  EXPECT_EQ(
      sent_body(),
      Json({{"model", "gpt-4o-mini"},
            {"messages", {{{"role", "user"}, {"content", R"(Reply with JSON: {"ok":true})"}}}},
            {"max_tokens", 32},
            {"temperature", 0.4},
            {"response_format", {{"type", "json_object"}}}}));
}

// One set of overrides and what must then appear on the wire. `name` becomes the suffix of the
// test's name, so in this and the other tables it must be unique and made of letters, digits and
// underscores.
struct BodyCase {
  const char* name;
  Json overrides;
  std::string sent_model;
  int max_tokens;
  bool response_format;
};

// The fixture is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RequestBody : public OpenAiProxyTest, public ::testing::WithParamInterface<BodyCase> {};

// The token limit is held to 1 through 16000: 0 is sent as 1, 20000 as 16000, and 700 unchanged.
// An absent or null limit becomes 2048.
TEST_P(RequestBody, ClampsTokensAndAsksForJsonOnlyWhenTold) {
  const auto& c = GetParam();
  store_key();
  ASSERT_TRUE(chat(chat_request(c.overrides)));
  const Json body = sent_body();
  EXPECT_EQ(body["model"], c.sent_model);
  EXPECT_EQ(body["max_tokens"], c.max_tokens);
  // Tests for the key itself: with `jsonObject` false the field must be left out, not sent as null
  // or false. Absent and null both count as true.
  EXPECT_EQ(body.contains("response_format"), c.response_format);
}

// The model limit counts bytes, not characters: 125 letters plus one kana of 3 UTF-8 bytes make
// 128 bytes in 126 characters. The case below adds a space on each side, 130 bytes in all, and is
// accepted, so trimming has to come before measuring.
const std::string k128 = std::string(125, 'm') + "あ";

INSTANTIATE_TEST_SUITE_P(
    Bodies, RequestBody,
    ::testing::Values(
        BodyCase{"defaults", Json::object(), "gpt-4o-mini", 2048, true},
        BodyCase{"max_tokens_0", {{"maxTokens", 0}}, "gpt-4o-mini", 1, true},
        BodyCase{"max_tokens_20000", {{"maxTokens", 20000}}, "gpt-4o-mini", 16000, true},
        BodyCase{"max_tokens_700", {{"maxTokens", 700}}, "gpt-4o-mini", 700, true},
        BodyCase{"nulls_are_defaults",
                 {{"maxTokens", nullptr}, {"timeoutMs", nullptr}, {"jsonObject", nullptr}},
                 "gpt-4o-mini",
                 2048,
                 true},
        BodyCase{"json_object_false", {{"jsonObject", false}}, "gpt-4o-mini", 2048, false},
        BodyCase{"json_object_true", {{"jsonObject", true}}, "gpt-4o-mini", 2048, true},
        BodyCase{"model_of_128_bytes", {{"model", " " + k128 + " "}}, k128, 2048, true}),
    [](const auto& info) { return std::string(info.param.name); });

// `timeout_ms` is optional so that a case can leave the request's own default untouched, which
// differs from a timeout of 0.
struct TimeLimitCase {
  const char* name;
  std::optional<std::uint64_t> timeout_ms;
  long expected_ms;
};

class TimeLimit : public ::testing::TestWithParam<TimeLimitCase> {};

// The limit never shows in the request body, so it is read from the prepared call instead. It is
// held to 1000 through 600000 ms: 0 and 500 both become 1000, 30000 stays, and 900000 becomes
// 600000.
TEST_P(TimeLimit, IsTheClampedTimeout) {
  OpenAiChatRequest request{.model = "gpt-4o-mini", .messages = {{"user", "hi"}}};
  // Assigned only when the case has a value; otherwise the default of OpenAiChatRequest is what
  // gives the expected 120000.
  if (GetParam().timeout_ms) request.timeout_ms = *GetParam().timeout_ms;
  EXPECT_EQ(prepare_chat_call(request)->time_limit.count(), GetParam().expected_ms);
}

INSTANTIATE_TEST_SUITE_P(Limits, TimeLimit,
                         ::testing::Values(TimeLimitCase{"absent", std::nullopt, 120000},
                                           TimeLimitCase{"zero", 0, 1000},
                                           TimeLimitCase{"half_second", 500, 1000},
                                           TimeLimitCase{"thirty_seconds", 30000, 30000},
                                           TimeLimitCase{"fifteen_minutes", 900000, 600000}),
                         [](const auto& info) { return std::string(info.param.name); });

// `stored_key` matters only when `key_stored` is true. With it false the store stays empty, which
// shows whether a check runs before or after the key is looked up.
struct RefusalCase {
  const char* name;
  bool key_stored;
  Json request;
  std::string error;
  std::string stored_key = kKey;
};

class RefusedBeforeSending : public OpenAiProxyTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

// Cases with two faults pin the order of the checks: malformed arguments come first, then a
// missing key, then the model, then the messages. A bad model also wins over a key that cannot be
// sent. Reordering the checks changes which error the caller sees.
TEST_P(RefusedBeforeSending, RejectsWithTheFirstFailingCheck) {
  const auto& c = GetParam();
  if (c.key_stored) store_key(c.stored_key);
  // Comparing whole results makes an unexpected success fail as an ordinary mismatch, without
  // reading an error that is not there.
  EXPECT_EQ(chat(c.request), CommandResult(std::unexpected(c.error)));
  // A matching error alone would not show that nothing went out; the empty request list does.
  EXPECT_TRUE(fake_.requests().empty());
}

// Prefix of rejections made while the arguments are parsed. It names the argument and the command,
// unlike the command's own "code: text" errors.
const std::string kBridge = "invalid args `request` for command `openai_chat_completions`: ";

// A model of spaces and U+3000 trims to nothing and is refused like an empty one. The key with a
// NUL is built with an explicit length of 6, since a plain C string would end at the NUL and store
// just `sk-a`. 4294967296 is 2^32, one more than an unsigned 32-bit integer holds. The argument
// cases store no key, so they would report secret_not_configured if the key were read first.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedBeforeSending,
    ::testing::Values(
        RefusalCase{"no_key_wins_over_bad_model_and_messages", false,
                    chat_request({{"model", "  "}, {"messages", Json::array()}}),
                    "secret_not_configured: API key not configured"},
        RefusalCase{"blank_model", true, chat_request({{"model", " \u3000 "}}),
                    "invalid_model_id: Invalid model id"},
        RefusalCase{"model_of_129_bytes", true, chat_request({{"model", std::string(129, 'm')}}),
                    "invalid_model_id: Invalid model id"},
        RefusalCase{"bad_model_wins_over_no_messages", true,
                    chat_request({{"model", ""}, {"messages", Json::array()}}),
                    "invalid_model_id: Invalid model id"},
        RefusalCase{"no_messages", true, chat_request({{"messages", Json::array()}}),
                    "messages_required: messages required"},
        // A key that cannot be a header value never reaches the wire, so it cannot smuggle
        // headers of its own into the request.
        RefusalCase{"key_with_a_line_break", true, chat_request(),
                    "openai_request_failed: OpenAI request failed", "sk-a\r\nX-Injected: 1"},
        RefusalCase{"key_with_a_nul", true, chat_request(),
                    "openai_request_failed: OpenAI request failed", std::string("sk-a\0b", 6)},
        RefusalCase{"bad_model_wins_over_unsendable_key", true, chat_request({{"model", ""}}),
                    "invalid_model_id: Invalid model id", "sk-a\nb"},
        // The bridge refuses a malformed request before the command reads the key.
        RefusalCase{"missing_model", false, Json({{"messages", Json::array()}}),
                    kBridge + "`model` must be a string"},
        RefusalCase{"message_without_content", false,
                    chat_request({{"messages", {{{"role", "user"}}}}}),
                    kBridge + "each message needs a string `role` and a string `content`"},
        RefusalCase{"negative_timeout", false, chat_request({{"timeoutMs", -1}}),
                    kBridge + "`timeoutMs` must be a non-negative integer"},
        RefusalCase{"fractional_timeout", false, chat_request({{"timeoutMs", 1.5}}),
                    kBridge + "`timeoutMs` must be a non-negative integer"},
        RefusalCase{"max_tokens_over_32_bits", false, chat_request({{"maxTokens", 4294967296}}),
                    kBridge + "`maxTokens` must be a non-negative 32-bit integer"},
        RefusalCase{"json_object_not_boolean", false, chat_request({{"jsonObject", "yes"}}),
                    kBridge + "`jsonObject` must be a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// A store that fails must be told apart from a store with no key, which gives
// secret_not_configured. The test builds its own dispatcher because the fixture's store works.
TEST(OpenAiProxyStore, StoreFailureIsTheStoreFailedText) {
  WorkerPool workers{1, 1};
  CommandDispatcher dispatcher(main_window_capability(), workers);
  // Passing `true` makes the store's operations fail. The URL is just a placeholder to satisfy the
  // constructor: the key is read before sending, so the store error must appear rather than a
  // network error.
  OpenAiProxy(std::make_shared<InMemoryCredentialStore>(true), make_http_transport(),
              "http://127.0.0.1:9")
      .register_commands(dispatcher);
  EXPECT_EQ(dispatcher.call("openai_connection_test", Json::object()).error(),
            "secret_store_failed: Credential store operation failed");
}

struct StatusCase {
  const char* name;
  int status;
  // The rejection, or empty for a success.
  std::string error;
};

class ErrorStatus : public OpenAiProxyTest, public ::testing::WithParamInterface<StatusCase> {};

// The failing replies carry an error body, yet the expected strings are fixed texts. Since the
// comparison is exact, any piece of the body reaching the caller would fail the case.
TEST_P(ErrorStatus, MapsTheStatusAndNeverPassesTheBodyOn) {
  const auto& c = GetParam();
  store_key();
  ScriptedReply reply =
      c.error.empty() ? completion_reply("{}") : error_reply(c.status, "invalid_request_error");
  // Set after the reply is built because completion_reply takes no status; this is how the 201
  // case gets its number.
  reply.status = c.status;
  fake_.reply_with(reply);
  auto result = chat(chat_request());
  if (c.error.empty()) {
    EXPECT_TRUE(result);
  } else {
    EXPECT_EQ(result.error(), c.error);
  }
}

// Specific statuses win over their range: 504 is a timeout while 500 and 503 are server errors.
// 418 and 300 have no meaning of their own and fall through to the general rejection. The 201 case
// shows that success is not limited to 200.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ErrorStatus,
    ::testing::Values(
        StatusCase{"s201", 201, ""},
        StatusCase{"s400", 400, "openai_bad_request: OpenAI rejected the request parameters"},
        StatusCase{"s422", 422, "openai_bad_request: OpenAI rejected the request parameters"},
        StatusCase{"s401", 401, "openai_auth_error: OpenAI authentication failed"},
        StatusCase{"s403", 403, "openai_auth_error: OpenAI authentication failed"},
        StatusCase{"s402", 402, "openai_billing_error: OpenAI billing or quota error"},
        StatusCase{"s404", 404, "openai_model_error: OpenAI model is not available for this key"},
        StatusCase{"s408", 408, "openai_timeout: OpenAI request timed out"},
        StatusCase{"s504", 504, "openai_timeout: OpenAI request timed out"},
        StatusCase{"s429", 429, "openai_rate_limited: OpenAI rate limited"},
        StatusCase{"s500", 500, "openai_server_error: OpenAI server error"},
        StatusCase{"s503", 503, "openai_server_error: OpenAI server error"},
        StatusCase{"s418", 418, "openai_request_rejected: OpenAI rejected the request"},
        StatusCase{"s300", 300, "openai_request_rejected: OpenAI rejected the request"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 307 asks the client to repeat the same POST at the new location, which would send the body and
// possibly the bearer key there. The proxy reports the redirect as a rejection instead.
TEST_F(OpenAiProxyTest, RedirectIsNotFollowed) {
  store_key();
  ScriptedReply redirect = completion_reply("{}");
  redirect.status = 307;
  // Points back at the same server, so a followed redirect would show up as a second recorded
  // request with another path.
  redirect.location = fake_.base_url() + "/elsewhere";
  fake_.reply_with(redirect);
  EXPECT_EQ(chat(chat_request()).error(), "openai_request_rejected: OpenAI rejected the request");
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
}

TEST_F(OpenAiProxyTest, ExpiredTimeLimitIsATimeout) {
  store_key();
  ScriptedReply slow = completion_reply("{}");
  // The request asks for 1000 ms, the lowest limit the clamp allows, and a smaller value would be
  // raised to it. A delay of 4000 ms leaves a wide margin, so a slow machine does not decide the
  // outcome.
  slow.delay = std::chrono::milliseconds(4000);
  fake_.reply_with(slow);
  EXPECT_EQ(chat(chat_request({{"timeoutMs", 1000}})).error(),
            "openai_timeout: OpenAI request timed out");
}

// Starting and stopping a server yields a loopback port that was just free. The URL is copied out
// before the block ends, and the server must be gone before the call.
TEST_F(OpenAiProxyTest, NobodyListeningIsANetworkError) {
  store_key();
  std::string closed_base_url;
  {
    FakeOpenAiServer gone;
    closed_base_url = gone.base_url();
  }
  connect_to(closed_base_url);
  EXPECT_EQ(chat(chat_request()).error(), "openai_network_error: OpenAI network error");
}

// The handshake fails on the self-signed certificate, so no HTTP request, and with it no
// Authorization header, reaches the server. The caller gets the same network error as for an
// unreachable host.
TEST_F(OpenAiProxyTest,
       UntrustedCertificateIsRefusedBeforeTheKeyIsSent_LinuxOnlyFakeHttpsNeedsOpenSsl) {
  store_key();
  FakeOpenAiServer impostor(testing::FakeTransport::kSelfSignedHttps);
  connect_to(impostor.base_url());
  EXPECT_EQ(chat(chat_request()).error(), "openai_network_error: OpenAI network error");
  EXPECT_TRUE(impostor.requests().empty());
}

// A case fills either `error` or `response`. An empty `error` means the call must succeed and
// equal `response` in full.
struct ReplyCase {
  const char* name;
  std::string body;
  // The rejection, or the whole response when empty.
  std::string error;
  Json response = nullptr;
};

class ReplyMapping : public OpenAiProxyTest, public ::testing::WithParamInterface<ReplyCase> {};

// The padded request model shows the fallback: when the reply has no model, or one that is not a
// string, the answer holds the trimmed `gpt-4o`. A finish reason that is missing or not a string
// becomes null.
TEST_P(ReplyMapping, ReadsOnlyTheNamedFieldsWithTheirFallbacks) {
  const auto& c = GetParam();
  store_key();
  fake_.reply_with({.status = 200, .body = c.body});
  auto result = chat(chat_request({{"model", " gpt-4o "}}));
  if (c.error.empty()) {
    // value() throws if the call was rejected, so an unexpected error fails the test.
    EXPECT_EQ(result.value(), c.response);
  } else {
    EXPECT_EQ(result.error(), c.error);
  }
}

// Builds the whole expected answer around the content "ok". The defaults match a reply that
// stopped normally and whose model fell back to the requested one.
Json response(const Json& usage, const Json& model = "gpt-4o", const Json& finish = "stop") {
  return {{"content", "ok"},
          {"model", model},
          {"usage", usage},
          {"finishReason", finish},
          {"refusal", nullptr}};
}

// Takes ints, so the case with the largest unsigned 32-bit count, 4294967295, spells out its
// object instead of calling this.
Json usage(int prompt, int completion, int total) {
  return {{"promptTokens", prompt}, {"completionTokens", completion}, {"totalTokens", total}};
}

// Given when the body parses as JSON but the first choice has no non-empty string at
// message.content. Even a top-level array ends here, not in the invalid-response error.
const std::string kEmpty = "openai_empty_content: OpenAI returned empty content";
// Kept for bodies that are not JSON at all, including an empty one.
const std::string kInvalid = "openai_invalid_response: OpenAI returned an invalid response";

// Missing usage is answered as null, but usage that is present in a wrong shape becomes an object
// of zeros. Each count falls back alone: prompt 3 and completion 4 without a total give a total of
// 0, not 7. Negative, fractional and over-32-bit counts also become 0, while 4294967295 passes
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyMapping,
    ::testing::Values(
        ReplyCase{"not_json", "<html>busy</html>", kInvalid}, ReplyCase{"empty_body", "", kInvalid},
        ReplyCase{"top_level_array", "[]", kEmpty},
        ReplyCase{"no_choices", R"({"model":"m"})", kEmpty},
        ReplyCase{"choices_not_array", R"({"choices":{"message":{"content":"ok"}}})", kEmpty},
        ReplyCase{"choices_empty", R"({"choices":[]})", kEmpty},
        ReplyCase{"content_empty", R"({"choices":[{"message":{"content":""}}]})", kEmpty},
        ReplyCase{"content_null", R"({"choices":[{"message":{"content":null}}]})", kEmpty},
        ReplyCase{"content_not_string", R"({"choices":[{"message":{"content":["ok"]}}]})", kEmpty},
        ReplyCase{"message_missing", R"({"choices":[{"text":"ok"}]})", kEmpty},
        ReplyCase{"only_content", R"({"choices":[{"message":{"content":"ok"}}]})", "",
                  response(nullptr, "gpt-4o", nullptr)},
        ReplyCase{"model_not_string",
                  R"({"model":7,"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})",
                  "", response(nullptr)},
        ReplyCase{"finish_reason_not_string",
                  R"({"choices":[{"message":{"content":"ok"},"finish_reason":1}]})", "",
                  response(nullptr, "gpt-4o", nullptr)},
        ReplyCase{"usage_without_total",
                  R"({"model":"gpt-4o-2024","usage":{"prompt_tokens":3,"completion_tokens":4},
                      "choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})",
                  "", response(usage(3, 4, 0), "gpt-4o-2024")},
        ReplyCase{
            "usage_not_object",
            R"({"usage":"lots","choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})",
            "", response(usage(0, 0, 0))},
        ReplyCase{
            "usage_counts_not_u32",
            R"({"usage":{"prompt_tokens":-1,"completion_tokens":2.5,"total_tokens":4294967296},
                      "choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})",
            "", response(usage(0, 0, 0))},
        ReplyCase{"usage_largest_u32",
                  R"({"usage":{"prompt_tokens":4294967295,"completion_tokens":0,"total_tokens":1},
                      "choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})",
                  "",
                  response({{"promptTokens", 4294967295u},
                            {"completionTokens", 0},
                            {"totalTokens", 1}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds a complete scripted reply, since these cases differ in headers, framing and size as well
// as in the body.
struct ServiceCase {
  const char* name;
  ScriptedReply reply;
  // The rejection, or empty for a reply that resolves with at least these fields.
  std::string error;
  Json fields = Json::object();
};

class ServiceReply : public OpenAiProxyTest, public ::testing::WithParamInterface<ServiceCase> {};

// A success is checked just for the listed fields, so a case names what it is about and leaves the
// rest to ReplyMapping. Empty content is accepted when there is a refusal or the finish reason is
// `length` or `content_filter`; after a normal stop it is an error.
TEST_P(ServiceReply, IsToldApartByWhatTheServiceSays) {
  const auto& c = GetParam();
  store_key();
  fake_.reply_with(c.reply);
  auto result = chat(chat_request());
  // One request even after a 429 or a server error: the proxy reports the wait and leaves retrying
  // to the caller.
  EXPECT_EQ(fake_.requests().size(), 1u);
  if (!c.error.empty()) {
    EXPECT_EQ(result.error(), c.error);
    return;
  }
  ASSERT_TRUE(result) << result.error();
  for (const auto& [key, value] : c.fields.items()) EXPECT_EQ((*result)[key], value) << key;
}

// Takes the reply by value, so cases can add headers to the shared kRateLimit without changing it.
// The given list replaces the headers the reply had.
ScriptedReply with_headers(ScriptedReply reply,
                           std::vector<std::pair<std::string, std::string>> headers) {
  reply.headers = std::move(headers);
  return reply;
}

// Sends no Content-Length, so the client cannot compare what arrived with a promised size. Broken
// JSON then counts as a cut transfer: the first 80 bytes of a completion give a network error,
// whereas an HTML page with a length gives an invalid response.
ScriptedReply without_length(std::string body) {
  return {.status = 200, .body = std::move(body), .without_length = true};
}

// A draft of `bytes` bytes in all, as the reply's content.
ScriptedReply reply_of_size(std::size_t bytes) {
  // Measures the JSON around an empty content first, then fills the remainder. An `a` needs no
  // escaping, so each adds exactly one byte: with 300 bytes of wrapping, a target of 1000 takes
  // 700 of them. `bytes` must be at least the size of the wrapping, as the subtraction is
  // unsigned.
  ScriptedReply reply = completion_reply("");
  const std::size_t filler = bytes - reply.body.size();
  return completion_reply(std::string(filler, 'a'));
}

// When the headers give a readable wait, " (retry after N ms)" is appended to this text, so a
// caller matching on it should compare the start rather than the whole.
const std::string kRateLimited = "openai_rate_limited: OpenAI rate limited";
const std::string kBilling = "openai_billing_error: OpenAI billing or quota error";
// The cap is inclusive: a body of exactly kMaxReplyBodyBytes passes and one byte more is refused.
// The case without a length shows that the bytes received are counted, not just an announced size.
const std::string kTooLarge = "openai_response_too_large: OpenAI response too large";
const ScriptedReply kRateLimit = error_reply(429, "requests", "rate_limit_exceeded");
// The second argument is the error's type and the third its code. Either one being
// `insufficient_quota` turns a 429 into a billing error, which waiting does not cure.
const ScriptedReply kNoQuota = error_reply(429, "insufficient_quota", "insufficient_quota");

// `retry-after-ms` wins over `Retry-After`, and 350.5 is reported as 351. A date in `Retry-After`
// is not used as a wait, so the reset headers decide: of 1s and 6m0.5s the longer is reported, 6 ×
// 60000 + 500 = 360500 ms. Text that cannot be read, such as `soon`, leaves the message without a
// wait.
INSTANTIATE_TEST_SUITE_P(
    Service, ServiceReply,
    ::testing::Values(
        ServiceCase{"no_quota_by_type_and_code", kNoQuota, kBilling},
        ServiceCase{"no_quota_by_code_only", error_reply(429, "requests", "insufficient_quota"),
                    kBilling},
        ServiceCase{"no_quota_by_type_only", error_reply(429, "insufficient_quota"), kBilling},
        ServiceCase{"rate_limit_without_a_wait", kRateLimit, kRateLimited},
        ServiceCase{"rate_limit_with_an_html_page",
                    {.status = 429, .body = "<html>Too Many Requests</html>"},
                    kRateLimited},
        ServiceCase{"retry_after_seconds", with_headers(kRateLimit, {{"Retry-After", "2"}}),
                    kRateLimited + " (retry after 2000 ms)"},
        ServiceCase{"retry_after_ms_wins",
                    with_headers(kRateLimit, {{"Retry-After", "2"}, {"retry-after-ms", "350.5"}}),
                    kRateLimited + " (retry after 351 ms)"},
        ServiceCase{"retry_after_date_falls_back_to_reset_times",
                    with_headers(kRateLimit, {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"},
                                              {"x-ratelimit-reset-requests", "1s"},
                                              {"x-ratelimit-reset-tokens", "6m0.5s"}}),
                    kRateLimited + " (retry after 360500 ms)"},
        ServiceCase{"reset_in_milliseconds",
                    with_headers(kRateLimit, {{"x-ratelimit-reset-tokens", "20ms"}}),
                    kRateLimited + " (retry after 20 ms)"},
        ServiceCase{"unreadable_reset_is_no_wait",
                    with_headers(kRateLimit, {{"x-ratelimit-reset-tokens", "soon"}}), kRateLimited},
        // Only a 429 can be a quota error; the body never changes another status.
        ServiceCase{"quota_body_on_a_server_error",
                    error_reply(500, "insufficient_quota", "insufficient_quota"),
                    "openai_server_error: OpenAI server error"},
        ServiceCase{"refusal_without_content",
                    chat_reply({{"refusal", "I can't help with that."}}),
                    "",
                    {{"content", ""}, {"refusal", "I can't help with that."}}},
        ServiceCase{"cut_at_the_length_limit",
                    chat_reply({{"content", R"({"draft":"途中)"}}, "length"),
                    "",
                    {{"content", R"({"draft":"途中)"}, {"finishReason", "length"}}},
        ServiceCase{"length_limit_spent_before_any_content",
                    chat_reply({{"content", ""}}, "length"),
                    "",
                    {{"content", ""}, {"finishReason", "length"}}},
        ServiceCase{"withheld_by_the_content_filter",
                    chat_reply(Json::object(), "content_filter"),
                    "",
                    {{"content", ""}, {"finishReason", "content_filter"}, {"refusal", nullptr}}},
        ServiceCase{"empty_content_that_stopped", chat_reply({{"content", ""}}),
                    "openai_empty_content: OpenAI returned empty content"},
        ServiceCase{"two_choices_give_the_first",
                    {.status = 200,
                     .body = R"({"choices":[{"message":{"content":"one"},"finish_reason":"stop"},
                                            {"message":{"content":"two"},"finish_reason":"stop"}]})"},
                    "",
                    {{"content", "one"}}},
        ServiceCase{"closed_mid_body_without_a_length",
                    without_length(completion_reply(R"({"draft":"x"})").body.substr(0, 80)),
                    "openai_network_error: OpenAI network error"},
        ServiceCase{"whole_body_without_a_length",
                    without_length(completion_reply(R"({"draft":"x"})").body),
                    "",
                    {{"content", R"({"draft":"x"})"}}},
        ServiceCase{"html_page_with_a_length",
                    {.status = 200, .body = "<html>busy</html>"},
                    "openai_invalid_response: OpenAI returned an invalid response"},
        ServiceCase{
            "body_at_the_cap", reply_of_size(kMaxReplyBodyBytes), "", {{"finishReason", "stop"}}},
        ServiceCase{"body_over_the_cap", reply_of_size(kMaxReplyBodyBytes + 1), kTooLarge},
        ServiceCase{"huge_body_without_a_length",
                    without_length(reply_of_size(8 * kMaxReplyBodyBytes).body), kTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaseUrlCase {
  const char* name;
  std::string url;
  // The checked URL, or empty when refused.
  std::string accepted;
};

class OpenAiBaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

// Plain HTTP would put the key on the network unencrypted, so it is accepted just for loopback
// hosts. An accepted URL comes back normalized, with a lower-case scheme and no trailing slash,
// ready for a path to be appended.
TEST_P(OpenAiBaseUrl, IsHttpsOrPlainHttpOnlyToLoopback) {
  const auto& c = GetParam();
  auto checked = checked_openai_base_url(c.url);
  if (c.accepted.empty()) {
    // The streamed value is evaluated only if the assertion fails, which is when `checked` holds a
    // URL to print.
    EXPECT_FALSE(checked) << *checked;
  } else {
    EXPECT_EQ(checked.value(), c.accepted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenAiBaseUrl,
    ::testing::Values(
        BaseUrlCase{"default", std::string(kDefaultOpenAiBaseUrl), "https://api.openai.com"},
        BaseUrlCase{"trailing_slash", "https://api.openai.com/", "https://api.openai.com"},
        BaseUrlCase{"https_with_path", "https://gateway.test/openai/",
                    "https://gateway.test/openai"},
        BaseUrlCase{"loopback_v4", "http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        BaseUrlCase{"loopback_v4_range", "http://127.8.9.1:80", "http://127.8.9.1:80"},
        BaseUrlCase{"loopback_v6", "http://[::1]:8123", "http://[::1]:8123"},
        BaseUrlCase{"localhost", "http://localhost:8123", "http://localhost:8123"},
        BaseUrlCase{"http_to_the_network", "http://api.openai.com", ""},
        BaseUrlCase{"http_to_a_private_address", "http://10.0.0.1:8123", ""},
        BaseUrlCase{"http_to_a_look_alike_host", "http://127.0.0.1.example.test", ""},
        BaseUrlCase{"other_scheme", "ftp://127.0.0.1", ""},
        BaseUrlCase{"no_scheme", "api.openai.com", ""}, BaseUrlCase{"empty", "", ""},
        BaseUrlCase{"user_info", "https://user:pw@api.openai.com", ""},
        BaseUrlCase{"query", "https://api.openai.com/?a=1", ""},
        BaseUrlCase{"fragment", "https://api.openai.com/#f", ""},
        BaseUrlCase{"scheme_in_capitals", "HTTPS://api.openai.com", "https://api.openai.com"},
        BaseUrlCase{"port_out_of_range", "https://api.openai.com:70000", ""},
        BaseUrlCase{"space_in_the_path", "https://gateway.test/a b", ""},
        BaseUrlCase{"no_host", "https:///v1", ""},
        BaseUrlCase{"loopback_with_a_bad_part", "http://127.0.0.256", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
