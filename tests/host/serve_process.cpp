/*
 * Takes the URL line the child printed apart into origin, port and token, and ends the child with
 * the object.
 */
#include "host/serve_process.hpp"

#include <regex>
#include <stdexcept>

namespace wrenmoor::testing {

void ServeProcess::take_page_url(std::string line) {
  page_url_ = std::move(line);
  static const std::regex kPageUrl(R"((http://127\.0\.0\.1:(\d+))/\?token=([0-9a-f]+))");
  std::smatch match;
  if (!std::regex_match(page_url_, match, kPageUrl)) {
    // A constructor that throws gets no destructor call, so the child must be ended here.
    stop();
    throw std::runtime_error("wrenmoor-serve did not print its page URL, but: " + page_url_);
  }
  origin_ = match[1];
  port_ = std::stoi(match[2]);
  token_ = match[3];
}

ServeProcess::~ServeProcess() {
  stop();
}

}  // namespace wrenmoor::testing
