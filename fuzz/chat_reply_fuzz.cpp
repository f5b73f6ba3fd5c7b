// The provider's reply to a chat call: whatever its status and body, the proxy either refuses it
// with one of its own failures or answers the page with content it can show (or the reason there
// is none) and counts it can add up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "openai_proxy/chat_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The first two bytes also serve as an HTTP status: only 2xx is no failure, and every failure
  // has its fixed text, "code: message", whatever the error body says.
  if (size >= 2) {
    const long status = (data[0] << 8 | data[1]) % 1000;
    const auto failure = wrenmoor::error_for_reply(status, body);
    FUZZ_CHECK(failure.has_value() == (status < 200 || status > 299));
    if (failure) FUZZ_CHECK(wrenmoor::openai_error_text(*failure).find(": ") != std::string::npos);
  }
  const auto reply = wrenmoor::read_chat_reply(body, "requested-model");
  if (!reply) {
    FUZZ_CHECK(reply.error() == wrenmoor::OpenAiError::kInvalidResponse ||
               reply.error() == wrenmoor::OpenAiError::kEmptyContent);
    FUZZ_CHECK(!wrenmoor::openai_error_text(reply.error()).empty());
    return 0;
  }
  const auto& answer = *reply;
  FUZZ_CHECK(answer["content"].is_string());
  FUZZ_CHECK(answer["model"].is_string());
  const auto& finish = answer["finishReason"];
  FUZZ_CHECK(finish.is_null() || finish.is_string());
  const auto& refusal = answer["refusal"];
  FUZZ_CHECK(refusal.is_null() || (refusal.is_string() && !refusal.get<std::string>().empty()));
  // Empty content comes only with the reason for it: a refusal, or a reply cut short.
  if (answer["content"].get<std::string>().empty()) {
    FUZZ_CHECK(refusal.is_string() || finish == "length" || finish == "content_filter");
  }
  const auto& usage = answer["usage"];
  FUZZ_CHECK(usage.is_null() || usage.is_object());
  if (usage.is_object()) {
    for (const auto& count : usage) FUZZ_CHECK(count.is_number_unsigned());
  }
  // What the page receives is JSON text it can read.
  FUZZ_CHECK(!answer.dump().empty());
  return 0;
}
