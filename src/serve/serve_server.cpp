#include "serve/serve_server.hpp"

#include <fmt/format.h>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "lib/command_args.hpp"
#include "lib/content_security_policy.hpp"
#include "lib/crypto.hpp"
#include "lib/worker_pool.hpp"
#include "serve/loopback_socket.hpp"

namespace wrenmoor {
namespace {

constexpr auto kStopGrace = std::chrono::seconds(2);

constexpr const char* kTokenHeader = "X-Wrenmoor-Token";

bool same_secret(std::string_view given, std::string_view token) {
  return crypto::equal_in_constant_time(given, token);
}

std::string cookie_value(const httplib::Request& request, std::string_view name) {
  const std::string cookies = request.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
  }
  return {};
}

std::string json_text(const Json& body) {
  // A TEXT column need not hold UTF-8; its bad bytes go out as U+FFFD rather than failing the call.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Sends the bytes exactly as given. A body handed to the library as content is compressed again
// for every client that accepts it, which costs far more than the loopback saves; a provider of a
// known length is sent as it is.
enum class Then { kKeepOpen, kClose };

void send_as_is(httplib::Response& response, std::string body, const std::string& content_type,
                Then then = Then::kKeepOpen) {
  auto owned = std::make_shared<std::string>(std::move(body));
  response.set_content_provider(
      owned->size(), content_type,
      [owned, then](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(owned->data() + offset, length) && then == Then::kKeepOpen;
      });
}

void answer_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  send_as_is(response, json_text(body), "application/json");
}

// Answers and then closes the connection. A refused request's body is never read, so what is
// left of it on the connection must not be taken for the next request. The library keeps a
// connection open unless writing a reply fails, so the reply's provider writes the whole body
// and then reports failure.
void answer_and_close(httplib::Response& response, int status, std::string body,
                      const char* content_type) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_header("Connection", "close");
  send_as_is(response, std::move(body), content_type, Then::kClose);
}

void refuse_json(httplib::Response& response, int status, std::string_view error) {
  answer_and_close(response, status, json_text({{"error", error}}), "application/json");
}

// What a person sees who opens the page without this launch's token.
constexpr std::string_view kTokenMissingPage = R"(<!doctype html>
<html lang="ja">
<meta charset="utf-8">
<title>Wrenmoor</title>
<h1>Wrenmoor</h1>
<p>このアドレスだけでは開けません。Wrenmoor を起動したときに表示された URL（末尾が <code>/?token=…</code>）をそのまま開いてください。</p>
<p>The address lacks this launch's token. Open the URL that wrenmoor-serve printed when it started (it ends in <code>/?token=…</code>).</p>
</html>
)";

std::size_t body_limit(const httplib::Request& request) {
  return request.path == kRestorePath ? kMaxRestoreBodyBytes : kMaxRequestBodyBytes;
}

bool declares_body_over_limit(const httplib::Request& request) {
  const std::string length = request.get_header_value("Content-Length");
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
  // A malformed length is the library's to refuse; one too large to parse is over the limit.
  return error == std::errc::result_out_of_range ||
         (error == std::errc() && bytes > body_limit(request));
}

bool wants_html(const httplib::Request& request) {
  return request.method == "GET" &&
         request.get_header_value("Accept").find("text/html") != std::string::npos;
}

// Runs each connection on a thread of its own pool, which grows while every thread is busy: a
// command waiting minutes for the AI holds one thread, never the others' turn.
class GrowingTaskQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { pool_->submit(std::move(task)); }
  void shutdown() override { pool_.reset(); }

 private:
  std::unique_ptr<WorkerPool> pool_ = std::make_unique<WorkerPool>(8, 512);
};

}  // namespace

std::string random_token() {
  auto token = crypto::random_hex(32);
  if (!token) throw std::runtime_error("no random source for the token: " + token.error());
  return std::move(*token);
}

void stop_within_grace(ServeServer& server, std::string_view program) {
  server.stop();
  std::thread([program = std::string(program)] {
    std::this_thread::sleep_for(kStopGrace);
    std::cerr << program << ": calls still running at stop; ending without them\n";
    std::_Exit(0);
  }).detach();
}

ServeServer::ServeServer(Host& host, std::string token)
    : host_(host), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  // Without it a reply written in two parts waits for the browser's delayed ACK (~40 ms a call).
  server_->set_tcp_nodelay(true);
  server_->new_task_queue = [] { return new GrowingTaskQueue(); };
  server_->set_socket_options([this](socket_t socket) {
    claim_port_exclusively(socket);
    listen_socket_ = socket;
  });
  // Bodies past their limit are refused from their Content-Length before they are read (see the
  // pre-routing handler); this is the library's own guard behind that, at the larger limit.
  server_->set_payload_max_length(kMaxRestoreBodyBytes);
  install_routes();
}

ServeServer::~ServeServer() = default;

std::expected<int, std::string> ServeServer::bind(int port) {
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    const std::string bind_error = last_socket_error_text();
    if (port != 0 && loopback_port_taken(port)) {
      return std::unexpected(fmt::format(
          "port {} on 127.0.0.1 is already taken: Wrenmoor (or another program) is listening "
          "there. Stop it, or start this one on another port with --port N (0 picks a free one).",
          port));
    }
    return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, bind_error));
  }
  // The library listens with a backlog of 5, which resets connections in a burst of clients.
  widen_listen_queue(listen_socket_);
  port_ = bound;
  return bound;
}

void ServeServer::listen() {
  server_->listen_after_bind();
}

void ServeServer::stop() {
  server_->stop();
}

bool ServeServer::listening() const {
  return server_->is_running();
}

std::string ServeServer::page_url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", port_, token_);
}

void ServeServer::install_routes() {
  // Cookies are shared by every port of a host, so the name carries the port.
  const auto cookie_name = [this] { return fmt::format("wrenmoor_token_{}", port_); };

  server_->set_pre_routing_handler([this, cookie_name](const httplib::Request& request,
                                                       httplib::Response& response) {
    const std::string origin = fmt::format("http://127.0.0.1:{}", port_);
    // Called once the headers are in and before any of the body is read.
    if (request.get_header_value("Host") != fmt::format("127.0.0.1:{}", port_) ||
        (request.has_header("Origin") && request.get_header_value("Origin") != origin)) {
      refuse_json(response, 403, "forbidden: foreign host or origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool by_query =
        request.method == "GET" && same_secret(request.get_param_value("token"), token_);
    if (!by_query && !same_secret(request.get_header_value(kTokenHeader), token_) &&
        !same_secret(cookie_value(request, cookie_name()), token_)) {
      if (wants_html(request)) {
        answer_and_close(response, 403, std::string(kTokenMissingPage), "text/html; charset=utf-8");
      } else {
        refuse_json(response, 403, "forbidden: missing or wrong token");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library does not hold a chunked body to its limit, and the page never sends one.
    if (request.has_header("Transfer-Encoding")) {
      refuse_json(response, 411, "length required: send the body with a Content-Length");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (declares_body_over_limit(request)) {
      refuse_json(
          response, 413,
          body_limit(request) == kMaxRequestBodyBytes
              ? std::string(kBodyTooLarge)
              : fmt::format("request body too large: at most {} bytes", kMaxRestoreBodyBytes));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (by_query) {
      response.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                                    cookie_name(), token_));
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    auto asset = host_.assets().find(
        request.path, accepted_encoding(request.get_header_value("Accept-Encoding")));
    if (!asset) {
      response.status = 404;
      response.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Content-Security-Policy", std::string(content_security_policy("'self'")));
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", std::string(cache_control_for(*asset)));
    response.set_header("ETag", asset->etag);
    response.set_header("Vary", "Accept-Encoding");
    if (request.get_header_value("If-None-Match") == asset->etag) {
      response.status = 304;
      return;
    }
    if (!asset->content_encoding.empty()) {
      response.set_header("Content-Encoding", asset->content_encoding);
    }
    send_as_is(response, std::move(asset->body), asset->mime_type);
  });

  server_->Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& request,
                                                  httplib::Response& response) {
    auto result = host_.dispatcher().call_text(request.matches[1].str(), request.body);
    if (!result) {
      answer_json(response, 400, {{"error", result.error()}});
      return;
    }
    answer_json(response, 200, *result);
  });
}

}  // namespace wrenmoor
