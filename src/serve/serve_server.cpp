#include "serve/serve_server.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fmt/format.h>
#include <stdexcept>

#include <httplib.h>

#include "lib/command_args.hpp"
#include "lib/content_security_policy.hpp"

namespace wrenmoor {
namespace {

constexpr const char* kTokenHeader = "X-Wrenmoor-Token";

bool same_secret(std::string_view given, std::string_view token) {
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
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

void answer_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  // A TEXT column need not hold UTF-8; its bad bytes go out as U+FFFD rather than failing the call.
  response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json");
}

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random source for the token");
  std::string token;
  for (unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

ServeServer::ServeServer(Host& host, std::string token)
    : host_(host), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  // Without it a reply written in two parts waits for the browser's delayed ACK (~40 ms a call).
  server_->set_tcp_nodelay(true);
  install_routes();
}

ServeServer::~ServeServer() = default;

std::expected<int, std::string> ServeServer::bind(int port) {
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", port));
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

  server_->set_pre_routing_handler(
      [this, cookie_name](const httplib::Request& request, httplib::Response& response) {
        const std::string origin = fmt::format("http://127.0.0.1:{}", port_);
        if (request.get_header_value("Host") != fmt::format("127.0.0.1:{}", port_) ||
            (request.has_header("Origin") && request.get_header_value("Origin") != origin)) {
          answer_json(response, 403, {{"error", "forbidden: foreign host or origin"}});
          return httplib::Server::HandlerResponse::Handled;
        }
        const bool by_query =
            request.method == "GET" && same_secret(request.get_param_value("token"), token_);
        if (!by_query && !same_secret(request.get_header_value(kTokenHeader), token_) &&
            !same_secret(cookie_value(request, cookie_name()), token_)) {
          answer_json(response, 403, {{"error", "forbidden: missing or wrong token"}});
          return httplib::Server::HandlerResponse::Handled;
        }
        if (by_query) {
          response.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                                        cookie_name(), token_));
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    auto asset = host_.assets().find(request.path);
    if (!asset) {
      response.status = 404;
      response.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Content-Security-Policy", std::string(content_security_policy("'self'")));
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::move(asset->body), asset->mime_type);
  });

  server_->Post(R"(/ipc/([A-Za-z0-9_]+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  auto args = parse_arguments(request.body);
                  if (!args) {
                    answer_json(response, 400, {{"error", args.error()}});
                    return;
                  }
                  auto result = host_.dispatcher().call(request.matches[1].str(), std::move(*args));
                  if (!result) {
                    answer_json(response, 400, {{"error", result.error()}});
                    return;
                  }
                  answer_json(response, 200, *result);
                });
}

}  // namespace wrenmoor
