// The provider commands end to end: a `wrenmoor-serve` child, its /ipc/ endpoint, the real Secret
// Service and the fake OpenAI API.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "host/fake_openai_server.hpp"
#include "host/serve_process.hpp"
#include "host/test_support.hpp"
#include "lib/command.hpp"

namespace wrenmoor {
namespace {

using testing::completion_reply;
using testing::FakeOpenAiServer;
using testing::ServeProcess;
using testing::TempDir;

// The status and JSON body of one command call.
std::pair<int, Json> ipc(const ServeProcess& serve, const std::string& command, const Json& args) {
  httplib::Client client(serve.origin());
  // The read timeout has to outlast the slowest reply a test wants to see, the 10 s of the slow
  // chats; a shorter one would turn them into failures.
  client.set_read_timeout(30, 0);
  auto response = client.Post("/ipc/" + command, {{"X-Wrenmoor-Token", serve.token()}}, args.dump(),
                              "application/json");
  // Without any HTTP reply, as when the connection is cut, the call yields status 0 and a null
  // body, which no real response can be mistaken for.
  if (!response) return {0, nullptr};
  return {response->status, Json::parse(response->body)};
}

// Reads each regular file whole and looks for the exact bytes of the text, so a copy stored in
// another encoding would go unnoticed. The walk throws if the folder does not exist.
bool any_file_holds(const std::filesystem::path& folder, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ProviderThroughServe, SetChatStatusDeleteOverIpc) {
  FakeOpenAiServer fake;
  fake.reply_with(completion_reply(R"({"ok":true})"));
  TempDir config;
  ServeProcess serve(WRENMOOR_SERVE_PATH, config.path(), {"--openai-base-url", fake.base_url()});
  // The non-ASCII characters send multi-byte text through the JSON body, the store and the
  // Authorization header, while the masked hint shows the last four characters, abcd.
  const std::string key = "sk-e2e-secret-キーabcd";
  const Json configured = {
      {"providerId", "openai"}, {"configured", true}, {"maskedHint", "****abcd"}};
  const Json not_configured = {
      {"providerId", "openai"}, {"configured", false}, {"maskedHint", nullptr}};
  const Json request = {{"request",
                         {{"model", "gpt-4o-mini"},
                          {"messages", {{{"role", "user"}, {"content", "hi"}}}},
                          {"maxTokens", 64}}}};

  // The spaces and capitals are on purpose: the reply, and the later calls that use "openai", show
  // that the name is normalised.
  EXPECT_EQ(ipc(serve, "provider_secret_set", {{"provider", " OpenAI "}, {"apiKey", key}}),
            std::pair(200, configured));
  const auto [chat_status, chat] = ipc(serve, "openai_chat_completions", request);
  EXPECT_EQ(chat_status, 200);
  EXPECT_EQ(chat["content"], R"({"ok":true})");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].headers.at("authorization"), "Bearer " + key);
  EXPECT_EQ(ipc(serve, "provider_secret_status", {{"provider", "openai"}}),
            std::pair(200, configured));
  // The key lives in the credential store only, never in the app's files.
  EXPECT_FALSE(any_file_holds(serve.files(), key));

  EXPECT_EQ(ipc(serve, "provider_secret_delete", {{"provider", "openai"}}),
            std::pair(200, not_configured));
  EXPECT_EQ(ipc(serve, "openai_chat_completions", request),
            std::pair(400, Json({{"error", "secret_not_configured: API key not configured"}})));
  // Still the one request from before the deletion: the second chat was refused without reaching
  // the API.
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(serve.stop(), 0);
}

// A key for the fake provider, set through the bridge.
void set_key(const ServeProcess& serve) {
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well.
  ASSERT_EQ(
      ipc(serve, "provider_secret_set", {{"provider", "openai"}, {"apiKey", "sk-fake"}}).first,
      200);
}

const Json kHiChat = {
    {"request", {{"model", "gpt-4o-mini"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}}}};

TEST(ProviderThroughServe, SlowChatCallsDoNotHoldBackDatabaseCommands) {
  FakeOpenAiServer fake;
  auto slow = completion_reply(R"({"ok":true})");
  // Long enough that the first chats are still pending after the database command, even under
  // Wine on a loaded machine, where starting a dozen connection threads takes seconds.
  slow.delay = std::chrono::seconds(10);
  fake.reply_with(slow);
  TempDir config;
  ServeProcess serve(WRENMOOR_SERVE_PATH, config.path(), {"--openai-base-url", fake.base_url()});
  ASSERT_NO_FATAL_FAILURE(set_key(serve));
  // More slow calls than a fixed pool of eight connection threads would hold.
  std::vector<std::future<std::pair<int, Json>>> chats;
  for (int i = 0; i < 12; ++i) {
    // The async policy gives each blocking call its own thread; a deferred one would not start
    // before get(), and the wait below for eight requests would not end. The futures are declared
    // after serve, so they are joined while serve still exists.
    chats.push_back(std::async(std::launch::async,
                               [&] { return ipc(serve, "openai_chat_completions", kHiChat); }));
  }
  while (fake.requests().size() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_EQ(ipc(serve, "app_sql_init", Json::object()), std::pair(200, Json(1)));
  for (auto& chat : chats) {
    // A zero wait only polls: timeout means the chat is still pending, so the database command did
    // not queue behind it.
    EXPECT_EQ(chat.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  for (auto& chat : chats) EXPECT_EQ(chat.get().first, 200);
}

TEST(ProviderThroughServe, AStopEndsTheServerPromptlyWhileACallIsStillRunning) {
  FakeOpenAiServer fake;
  auto stalled = completion_reply(R"({"ok":true})");
  // Far beyond the ten seconds stop allows, so a server that waited for the call to finish could
  // not exit by itself in time.
  stalled.delay = std::chrono::minutes(5);
  fake.reply_with(stalled);
  TempDir config;
  ServeProcess serve(WRENMOOR_SERVE_PATH, config.path(), {"--openai-base-url", fake.base_url()});
  ASSERT_NO_FATAL_FAILURE(set_key(serve));
  auto chat = std::async(std::launch::async,
                         [&] { return ipc(serve, "openai_chat_completions", kHiChat); });
  while (fake.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Ended by its own stop, not killed after the ten seconds `stop` waits.
  EXPECT_EQ(serve.stop(), 0);
  // The waiting client loses its connection and gets the status 0 that ipc uses for no reply.
  EXPECT_EQ(chat.get().first, 0);
}

struct BadBaseUrlCase {
  // Also the suffix of the test's name, so it holds letters, digits and underscores only.
  const char* name;
  const char* url;
};

class ServeBaseUrl : public ::testing::TestWithParam<BadBaseUrlCase> {};

TEST_P(ServeBaseUrl, RefusesToStartWithAnUnsafeOpenAiBaseUrl) {
  TempDir config;
  // XDG_CONFIG_HOME points into the temporary folder so that the run stays off the user's own
  // configuration.
  const auto outcome = testing::run_program(
      {WRENMOOR_SERVE_PATH, "--port", "0", "--openai-base-url", GetParam().url},
      {{"XDG_CONFIG_HOME", config.path().string()}});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.stderr_text.find("--openai-base-url"), std::string::npos)
      << outcome.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Urls, ServeBaseUrl,
                         ::testing::Values(BadBaseUrlCase{"plain_http_to_the_network",
                                                          "http://api.openai.com"},
                                           BadBaseUrlCase{"not_a_url", "openai"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
