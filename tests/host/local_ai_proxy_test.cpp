// The proxy to a chat-completions server on this computer, through the dispatcher and the
// platform transport, with a fake server on loopback standing in for it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/fake_openai_server.hpp"
#include "host/in_memory_credential_store.hpp"
#include "lib/capability.hpp"
#include "openai_proxy/local_ai_address.hpp"
#include "openai_proxy/local_ai_proxy.hpp"
#include "openai_proxy/openai_proxy.hpp"
#include "secrets/provider_secret.hpp"

namespace wrenmoor {
namespace {

using testing::completion_reply;
using testing::FakeOpenAiServer;
using testing::InMemoryCredentialStore;
using testing::ScriptedReply;

// Stored for OpenAI only; the tests search for this exact text in what the local server receives.
constexpr const char* kKey = "sk-stored-for-openai-only";

// The inner braces make `messages` an array holding one object. The content is not ASCII, so the
// request body carries UTF-8 text.
Json chat_request() {
  return {{"model", "llama3.2"}, {"messages", {{{"role", "user"}, {"content", "こんにちは"}}}}};
}

ScriptedReply reply_of(int status, std::string body) {
  return {.status = status, .body = std::move(body)};
}

// Runs the local and the OpenAI proxy side by side, each pointed at its own fake server, so a test
// can tell from the recorded requests where a call went. Tests change settings_ and resolve_to_
// between calls to steer the local proxy.
class LocalAiProxyTest : public ::testing::Test {
 protected:
  LocalAiProxyTest() {
    // Both connections on one dispatcher, as in the app: a key is stored for OpenAI throughout.
    EXPECT_TRUE(store_->write(open_provider_entry("openai")->address, kKey));
    // Each proxy is a temporary that ends with its statement, so the commands it registers must
    // themselves hold what they use.
    OpenAiProxy(store_, make_http_transport(), openai_.base_url()).register_commands(dispatcher_);
    // The settings are fetched through a callback instead of being passed once, so a change a test
    // makes after registration is seen by its next call.
    LocalAiProxy([this] { return settings_; }, make_http_transport(),
                 [this](std::string_view name) {
                   // Records each name asked for, so a test can check both which names were looked
                   // up and how often.
                   resolved_.emplace_back(name);
                   return resolve_to_;
                 })
        .register_commands(dispatcher_);
  }

  CommandResult call(const std::string& command, const Json& args = Json::object()) {
    return dispatcher_.call(command, args);
  }
  CommandResult chat() { return call("local_ai_chat_completions", {{"request", chat_request()}}); }

  // Declared before settings_, whose default base URL is read from this running server.
  FakeOpenAiServer local_;
  FakeOpenAiServer openai_;
  // Holds either settings or an error text, so a test can also play a failed read by assigning an
  // unexpected value.
  std::expected<LocalAiSettings, std::string> settings_ =
      LocalAiSettings{.base_url = local_.base_url(), .model_id = "llama3.2", .timeout_ms = 20000};
  // What the resolver answers for any name; loopback unless a test replaces it.
  std::expected<std::vector<std::string>, std::string> resolve_to_ =
      std::vector<std::string>{"127.0.0.1"};
  std::vector<std::string> resolved_;
  std::shared_ptr<CredentialStore> store_ = std::make_shared<InMemoryCredentialStore>();
  WorkerPool workers_{2, 4};
  // Declared last so that the servers, settings and pool its commands reach through this fixture
  // are built before it and destroyed after it.
  CommandDispatcher dispatcher_{main_window_capability(), workers_};
};

TEST_F(LocalAiProxyTest, ChatGoesToTheStoredAddressWithoutTheKeyAndOpenAiStillGetsIt) {
  local_.reply_with(completion_reply(R"({"draft":"本文"})"));

  auto local = chat();
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ((*local)["content"], R"({"draft":"本文"})");
  const auto seen = local_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].json()["model"], "llama3.2");
  // The fake server stores header names in lower case, so this one lookup covers any spelling. The
  // loop below then searches the values too, in case the key travels under another name.
  EXPECT_FALSE(seen[0].headers.contains("authorization"));
  for (const auto& [name, value] : seen[0].headers) {
    EXPECT_EQ(value.find(kKey), std::string::npos) << name;
  }
  EXPECT_EQ(seen[0].body.find(kKey), std::string::npos);
  // The OpenAI server must have seen nothing so far, which gives the count of one after the switch
  // its meaning.
  EXPECT_TRUE(openai_.requests().empty());

  // Switching back: the OpenAI command sends the key, and only to the OpenAI address.
  ASSERT_TRUE(call("openai_chat_completions", {{"request", chat_request()}}));
  ASSERT_EQ(openai_.requests().size(), 1u);
  EXPECT_EQ(openai_.requests()[0].headers.at("authorization"), std::string("Bearer ") + kKey);
  // Still the one request from the first chat: the OpenAI command did not touch the local server.
  EXPECT_EQ(local_.requests().size(), 1u);
}

TEST_F(LocalAiProxyTest, ConnectionTestUsesTheStoredModelAndTimeLimit) {
  // The spaces around the name are there to be trimmed; the request recorded further down must
  // carry "qwen2.5:7b" without them.
  settings_->model_id = "  qwen2.5:7b ";
  local_.reply_with(completion_reply(R"({"ok":true})"));
  ScriptedReply slow = completion_reply(R"({"ok":true})");
  // The answer comes after 1500 ms while the limit set below is 1000 ms, so the client gives up
  // first.
  slow.delay = std::chrono::milliseconds(1500);
  local_.reply_with(slow);
  settings_->timeout_ms = 1000;
  EXPECT_EQ(call("local_ai_connection_test").error(),
            "local_ai_timeout: Local AI request timed out");

  local_.reply_with(completion_reply(R"({"ok":true})"));
  // Raises the limit again; the same command now succeeds, which shows that the limit is read anew
  // for each call.
  settings_->timeout_ms = 20000;
  ASSERT_TRUE(call("local_ai_connection_test"));
  // The request that timed out was recorded as well, so the successful one is the last in the
  // list.
  EXPECT_EQ(local_.requests().back().json()["model"], "qwen2.5:7b");

  // A name of spaces only is empty once trimmed and counts as no model chosen.
  settings_->model_id = " ";
  EXPECT_EQ(call("local_ai_connection_test").error(),
            "local_ai_model_not_chosen: Local AI model not chosen");
}

TEST_F(LocalAiProxyTest, ModelsAreTheServersListInItsOrder) {
  // Of the four entries, one has an empty id and one has no id at all. Both are skipped without
  // failing the list, which leaves two names in the server's order.
  local_.reply_with(reply_of(
      200, R"({"object":"list","data":[{"id":"llama3.2"},{"id":""},{"name":"x"},{"id":"qwen"}]})"));
  auto listed = call("local_ai_models");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, Json({{"models", {"llama3.2", "qwen"}}}));
  ASSERT_EQ(local_.requests().size(), 1u);
  EXPECT_EQ(local_.requests()[0].method, "GET");
  EXPECT_EQ(local_.requests()[0].path, "/v1/models");
  EXPECT_FALSE(local_.requests()[0].headers.contains("authorization"));
}

struct FailureCase {
  const char* name;
  std::string command;
  ScriptedReply reply;
  std::string error;
};

// Builds on the proxy fixture, so each case starts with fresh servers and settings; the parameter
// interface is added separately because that fixture has none.
class LocalAiFailure : public LocalAiProxyTest,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LocalAiFailure, IsTheTextThePageExplains) {
  const auto& c = GetParam();
  local_.reply_with(c.reply);
  // Only the chat command needs a request argument; the models command gets an empty object.
  const Json args =
      c.command == "local_ai_chat_completions" ? Json{{"request", chat_request()}} : Json::object();
  EXPECT_EQ(call(c.command, args).error(), c.error);
}

constexpr const char* kHtml = "<!doctype html><html><body>Router login</body></html>";
const char* const kChat = "local_ai_chat_completions";
const char* const kModels = "local_ai_models";

// The body matters as much as the status. A 404 with an HTML page means the address is not a chat
// API, while a 404 with a JSON error about the model means the model is not loaded. Likewise an
// empty `data` list means no models, but a reply without `data` is not compatible. The 500 case
// gives its `error` as a plain string instead of an object and is still reported as a server
// error.
INSTANTIATE_TEST_SUITE_P(
    Replies, LocalAiFailure,
    ::testing::Values(
        FailureCase{"html_page", kChat, reply_of(200, kHtml),
                    "local_ai_not_compatible: Local AI address answered something other than the "
                    "chat API"},
        FailureCase{"html_not_found", kChat, reply_of(404, kHtml),
                    "local_ai_not_compatible: Local AI address answered something other than the "
                    "chat API"},
        FailureCase{"model_not_loaded", kChat,
                    reply_of(404, R"({"error":{"message":"model \"llama3.2\" not found"}})"),
                    "local_ai_model_missing: Local AI model is not loaded"},
        FailureCase{"server_error", kChat, reply_of(500, R"({"error":"out of memory"})"),
                    "local_ai_server_error: Local AI server error"},
        FailureCase{"empty_content", kChat, completion_reply(""),
                    "local_ai_empty_content: Local AI returned empty content"},
        FailureCase{"models_html", kModels, reply_of(200, kHtml),
                    "local_ai_not_compatible: Local AI address answered something other than the "
                    "chat API"},
        FailureCase{"models_none", kModels, reply_of(200, R"({"object":"list","data":[]})"),
                    "local_ai_no_models: Local AI server lists no models"},
        FailureCase{"models_not_a_list", kModels, reply_of(200, R"({"models":[]})"),
                    "local_ai_not_compatible: Local AI address answered something other than the "
                    "chat API"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalAiProxyTest, RedirectToAnotherHostIsRefusedAndNotFollowed) {
  // A second server plays the redirect's target; its empty request list at the end proves that
  // neither command followed the redirect.
  FakeOpenAiServer elsewhere;
  for (const auto* command : {kChat, kModels}) {
    ScriptedReply redirect = completion_reply("{}");
    redirect.status = 302;
    redirect.location = elsewhere.base_url() + "/v1/chat/completions";
    local_.reply_with(redirect);
    // Json{} is null, not an empty object; the models command is expected to reach the server with
    // it all the same.
    const Json args = std::string(command) == kChat ? Json{{"request", chat_request()}} : Json{};
    EXPECT_EQ(call(command, args).error(),
              "local_ai_redirect_refused: Local AI server redirected elsewhere");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(LocalAiProxyTest, ServerNotRunningIsToldApart) {
  {
    // Starts a server only to learn a port that was free, then stops it at the end of the scope.
    // The address stays well formed and on loopback, but nothing listens there.
    FakeOpenAiServer gone;
    settings_->base_url = gone.base_url();
  }
  EXPECT_EQ(chat().error(), "local_ai_not_running: Local AI server is not running");
  EXPECT_EQ(call("local_ai_models").error(),
            "local_ai_not_running: Local AI server is not running");
}

TEST_F(LocalAiProxyTest, RefusedAddressOrUnreadableSettingsSendNothing) {
  // A private network address is still another computer, so it is refused like any other.
  settings_->base_url = "http://192.168.1.20:11434";
  EXPECT_EQ(chat().error(),
            "local_ai_address_refused: Local AI address must be http to this computer");
  // Searching from the end finds the colon before the port, not the one after the scheme. The port
  // is the live local server's, so only the address check keeps the next call from reaching it.
  settings_->base_url =
      "http://localhost:" + local_.base_url().substr(local_.base_url().rfind(':') + 1);
  // The name localhost is not enough: here it resolves to an address outside loopback and is
  // refused.
  resolve_to_ = std::vector<std::string>{"203.0.113.7"};
  EXPECT_EQ(call("local_ai_models").error(),
            "local_ai_address_refused: Local AI address must be http to this computer");
  // The database's own error text is replaced by a fixed message and does not reach the caller.
  settings_ = std::unexpected("no such table: provider_settings");
  EXPECT_EQ(chat().error(), "local_ai_settings_unreadable: Local AI settings could not be read");
  // Covers all three refusals above, two for the address and one for the settings.
  EXPECT_TRUE(local_.requests().empty());
}

TEST_F(LocalAiProxyTest, LocalhostIsCalledAtTheAddressItWasCheckedToBe) {
  const auto port = local_.base_url().substr(local_.base_url().rfind(':') + 1);
  // The stored URL already ends in "/v1/"; that part is dropped before the path is added, so the
  // request goes to "/v1/models" and not to "/v1/v1/models".
  settings_->base_url = "http://localhost:" + port + "/v1/";
  local_.reply_with(reply_of(200, R"({"data":[{"id":"m"}]})"));
  ASSERT_TRUE(call("local_ai_models"));
  // Exactly one lookup is expected; resolving the name a second time for the connection would add
  // another entry here.
  EXPECT_EQ(resolved_, std::vector<std::string>{"localhost"});
  EXPECT_EQ(local_.requests().at(0).path, "/v1/models");
}

// One URL with the addresses that localhost is to resolve to. An empty localhost_is makes the
// lookup fail, which is also the setting for URLs that should not be looked up.
struct AddressCase {
  const char* name;
  std::string url;
  std::vector<std::string> localhost_is;
  // The base URL called, or empty when refused.
  std::string called;
};

class LocalAiAddress : public ::testing::TestWithParam<AddressCase> {};

// Checks the address on its own, without a server, and notes whether the resolver was asked. The
// last check searches for "ocal" because both "localhost" and "LocalHost" contain it, whatever the
// case of the first letter.
TEST_P(LocalAiAddress, IsPlainHttpToLoopbackOnly) {
  const auto& c = GetParam();
  bool resolved = false;
  auto checked = checked_local_ai_base_url(
      c.url, [&](std::string_view) -> std::expected<std::vector<std::string>, std::string> {
        resolved = true;
        if (c.localhost_is.empty()) return std::unexpected("not found");
        return c.localhost_is;
      });
  if (c.called.empty()) {
    EXPECT_FALSE(checked) << *checked;
  } else {
    // value() throws if the address was refused, which fails the case.
    EXPECT_EQ(checked.value(), c.called);
  }
  // Only the name "localhost" is ever looked up; any other name is refused unresolved.
  EXPECT_EQ(resolved, c.url.find("ocal") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, LocalAiAddress,
    ::testing::Values(
        AddressCase{"v4_loopback", "http://127.0.0.1:11434", {}, "http://127.0.0.1:11434"},
        AddressCase{"v4_loopback_net", "http://127.9.8.7:8080/v1/", {}, "http://127.9.8.7:8080"},
        AddressCase{"v6_loopback", "http://[::1]:8080", {}, "http://[::1]:8080"},
        AddressCase{
            "with_path_prefix", "http://127.0.0.1:1234/api/v1", {}, "http://127.0.0.1:1234/api"},
        AddressCase{"localhost_v4",
                    "http://localhost:11434",
                    {"127.0.0.1", "[::1]"},
                    "http://127.0.0.1:11434"},
        AddressCase{
            "localhost_v6_upper", "http://LocalHost:11434", {"[::1]"}, "http://[::1]:11434"},
        AddressCase{
            "localhost_off_machine", "http://localhost:11434", {"127.0.0.1", "10.0.0.5"}, ""},
        AddressCase{"localhost_unresolved", "http://localhost:11434", {}, ""},
        AddressCase{"lan_address", "http://192.168.1.20:11434", {}, ""},
        AddressCase{"other_name", "http://ai.example:11434", {}, ""},
        AddressCase{"loopback_lookalike", "http://127.0.0.1.example:11434", {}, ""},
        AddressCase{"hex_loopback", "http://0x7f000001:11434", {}, ""},
        AddressCase{"unspecified", "http://0.0.0.0:11434", {}, ""},
        AddressCase{"https", "https://127.0.0.1:11434", {}, ""},
        AddressCase{"user_info", "http://me@127.0.0.1:11434", {}, ""},
        AddressCase{"no_scheme", "127.0.0.1:11434", {}, ""},
        AddressCase{"query", "http://127.0.0.1:11434/?next=http://x", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
