#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/test_support.hpp"
#include "lib/command.hpp"

namespace httplib {
class Server;
}

namespace wrenmoor::testing {

struct ScriptedReply {
  int status = 200;
  std::string body = {};
  // How long to wait before answering.
  std::chrono::milliseconds delay{0};
  // A Location header, for redirects.
  std::string location = {};
  // Further headers, such as Retry-After.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Sends the body without a length, so only closing the connection ends it.
  bool without_length = false;
};

// A 200 reply shaped like the chat-completions API's, with one choice holding `message` (its
// `role`, and `refusal` when absent, filled in) and the finish reason.
ScriptedReply chat_reply(Json message, std::string_view finish_reason = "stop");

// A 200 reply whose first choice holds `content` and ends with "stop".
ScriptedReply completion_reply(std::string_view content);

// An error reply as the API sends one: {"error": {message, type, param, code}}.
ScriptedReply error_reply(int status, std::string_view type, Json code = nullptr);

struct RecordedRequest {
  std::string method;
  std::string path;
  // Names in lower case.
  std::map<std::string, std::string> headers;
  std::string body;

  Json json() const { return Json::parse(body); }
};

enum class FakeTransport {
  kPlainHttp,
  // HTTPS with a fresh self-signed certificate that no client should trust.
  kSelfSignedHttps,
};

// A stand-in for the OpenAI API on 127.0.0.1: records every request it receives and answers each
// with the scripted reply.
class FakeOpenAiServer {
 public:
  explicit FakeOpenAiServer(FakeTransport transport = FakeTransport::kPlainHttp);
  ~FakeOpenAiServer();
  FakeOpenAiServer(const FakeOpenAiServer&) = delete;
  FakeOpenAiServer& operator=(const FakeOpenAiServer&) = delete;

  // "http://127.0.0.1:<port>", or https
  std::string base_url() const;
  void reply_with(ScriptedReply reply);
  std::vector<RecordedRequest> requests() const;

 private:
  ScriptedReply answer(RecordedRequest request);

  mutable std::mutex mutex_;
  std::condition_variable stopping_signal_;
  bool stopping_ = false;
  ScriptedReply reply_ = completion_reply("{}");
  std::vector<RecordedRequest> requests_;
  TempDir certificate_dir_;
  std::string scheme_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace wrenmoor::testing
