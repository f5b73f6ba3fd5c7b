#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace wrenmoor::testing {

// A TCP client to 127.0.0.1 that speaks raw bytes, to see what a server does with requests no
// HTTP library would send. One backend file per platform.
class RawClient {
 public:
  // Connects at once when `blocking`; otherwise starts connecting and returns.
  explicit RawClient(int port, bool blocking = true);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Whether a non-blocking connect completes within `timeout`.
  bool connects_within(std::chrono::milliseconds timeout) const;
  // Whether every byte was handed to the system.
  bool send(std::string_view bytes);
  // Everything the server sends until it closes the connection, or "<open>" appended when it
  // keeps the connection open for 5 s.
  std::string read_until_closed();

 private:
  std::uintptr_t socket_;
  bool connected_ = false;
};

}  // namespace wrenmoor::testing
