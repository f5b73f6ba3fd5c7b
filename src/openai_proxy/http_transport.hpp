#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace wrenmoor {

struct JsonPost {
  std::string url;
  // Sent as "Authorization: Bearer <token>"; never logged. Empty: no Authorization header.
  std::string bearer_token;
  std::string body;
  // Covers connecting, sending and reading the whole reply.
  std::chrono::milliseconds time_limit;
  // A reply body longer than this is not read on: the call fails with kTooLarge.
  std::size_t max_body_bytes;
  // "POST", or "GET", which sends no body.
  std::string method = "POST";
};

struct HttpReply {
  long status = 0;
  // The header lines of the final response, each ending in CRLF, without the status line.
  std::string headers;
  std::string body;
  // Only the closing of the connection ended the body (HTTP/1 without a length or chunks), so a
  // connection lost partway looks like a body that ends early.
  bool body_ends_at_close = false;
};

enum class TransportFailure {
  kNoClient,
  kTimedOut,
  // Nothing listens at the address (the connection was refused).
  kCannotConnect,
  kNetwork,
  kTooLarge,
};

// Sends each post over a client of its own, verifying TLS certificates and never following a
// redirect, so the bearer token goes to the named host only.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual std::expected<HttpReply, TransportFailure> post_json(const JsonPost& post) const = 0;
};

std::shared_ptr<const HttpTransport> make_http_transport();

}  // namespace wrenmoor
