/*
 * Serves scripted chat API replies from a loopback port on a background thread. The constructor
 * registers one handler for GET and POST, binds, and returns only once the server is running. For
 * each request the handler records what came in, takes a copy of the current reply, waits out its
 * delay and sends it. The recorded requests, the reply and the stopping flag are shared between
 * the test and the server's threads under one mutex. Destruction wakes delayed replies first, then
 * stops the server and joins its thread.
 */
#include "host/fake_openai_server.hpp"

#include <fmt/format.h>
#include <stdexcept>

#include <httplib.h>

#include "host/fake_https_server.hpp"

namespace wrenmoor::testing {
namespace {

// The certificate directory matters only for HTTPS; that path throws in a build whose backend has
// no TLS.
std::unique_ptr<httplib::Server> make_server(FakeTransport transport,
                                             const std::filesystem::path& certificate_dir) {
  if (transport == FakeTransport::kPlainHttp) return std::make_unique<httplib::Server>();
  return make_self_signed_https_server(certificate_dir);
}

}  // namespace

ScriptedReply chat_reply(Json message, std::string_view finish_reason) {
  Json full = {{"role", "assistant"},
               {"content", nullptr},
               {"refusal", nullptr},
               {"annotations", Json::array()}};
  // Keys in the message replace the defaults and the rest stay: {"content": "x"} keeps the
  // assistant role and the null refusal.
  full.update(message);
  const Json body = {{"id", "chatcmpl-test"},
                     {"object", "chat.completion"},
                     {"created", 1741570283},
                     {"model", "gpt-4o-mini-2024-07-18"},
                     {"choices",
                      {{{"index", 0},
                        {"message", full},
                        {"logprobs", nullptr},
                        {"finish_reason", finish_reason}}}},
                     {"usage",
                      {{"prompt_tokens", 12},
                       {"completion_tokens", 5},
                       {"total_tokens", 17},
                       {"prompt_tokens_details", {{"cached_tokens", 0}, {"audio_tokens", 0}}},
                       {"completion_tokens_details",
                        {{"reasoning_tokens", 0},
                         {"audio_tokens", 0},
                         {"accepted_prediction_tokens", 0},
                         {"rejected_prediction_tokens", 0}}}}},
                     {"service_tier", "default"},
                     {"system_fingerprint", "fp_fc9f1d7035"}};
  return {.status = 200, .body = body.dump()};
}

ScriptedReply completion_reply(std::string_view content) {
  return chat_reply({{"content", content}});
}

// The message holds a recognisable marker, so a test can search for provider text in what its
// caller receives.
ScriptedReply error_reply(int status, std::string_view type, Json code) {
  const Json body = {{"error",
                      {{"message", "provider detail sk-leak"},
                       {"type", type},
                       {"param", nullptr},
                       {"code", std::move(code)}}}};
  return {.status = status, .body = body.dump()};
}

// certificate_dir_ is declared before server_, so its path exists when make_server uses it.
FakeOpenAiServer::FakeOpenAiServer(FakeTransport transport)
    : scheme_(transport == FakeTransport::kPlainHttp ? "http" : "https"),
      server_(make_server(transport, certificate_dir_.path())) {
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char may hold.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // If a header name comes more than once, the last value replaces the earlier ones.
      recorded.headers[lower] = value;
    }
    const ScriptedReply reply = answer(std::move(recorded));
    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.without_length) {
      response.set_content(reply.body, "application/json");
      return;
    }
    // The provider runs after this handler has returned, so it keeps its own copy of the body;
    // reply is a local that is gone by then.
    response.set_content_provider("application/json",
                                  [body = reply.body](size_t, httplib::DataSink& sink) {
                                    sink.write(body.data(), body.size());
                                    sink.done();
                                    return true;
                                  });
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  // Binding happens before the thread starts, so the port is known to base_url() as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake OpenAI server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the accept loop runs would be lost, and the loop would never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOpenAiServer::~FakeOpenAiServer() {
  {
    // The flag is set under the mutex so that a handler about to wait cannot miss the signal.
    // Without this step a long scripted delay would hold up the join below.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_signal_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeOpenAiServer::base_url() const {
  return fmt::format("{}://127.0.0.1:{}", scheme_, port_);
}

void FakeOpenAiServer::reply_with(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<RecordedRequest> FakeOpenAiServer::requests() const {
  // Returns a copy, so the caller can read it while the server goes on recording.
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedReply FakeOpenAiServer::answer(RecordedRequest request) {
  std::unique_lock lock(mutex_);
  requests_.push_back(std::move(request));
  // Copied before the wait, which releases the mutex: a reply_with() during the delay affects
  // later requests, not this one. The request is already recorded by then, so one whose client
  // gives up early still shows in requests().
  ScriptedReply reply = reply_;
  stopping_signal_.wait_for(lock, reply.delay, [this] { return stopping_; });
  return reply;
}

}  // namespace wrenmoor::testing
