// The API base URL check: an accepted URL is https, or http to a loopback host only, carries no
// user info, query or fragment, and passes the check again unchanged.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "openai_proxy/api_base_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto checked = wrenmoor::checked_openai_base_url(url);
  if (!checked) {
    FUZZ_CHECK(!checked.error().empty());
    return 0;
  }
  const std::string_view base = *checked;
  FUZZ_CHECK(base.starts_with("https://") || base.starts_with("http://"));
  if (base.starts_with("http://")) {
    const auto authority = base.substr(7, base.find('/', 7) - 7);
    const auto host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                 : authority.substr(0, authority.find(':'));
    std::string lower(host);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(lower == "localhost" || lower == "[::1]" || lower.starts_with("127."));
  }
  FUZZ_CHECK(base.find_first_of("?# \t\r\n") == std::string_view::npos);
  // An "@" may stand in the path, never before it.
  const auto authority_at = base.find("://") + 3;
  FUZZ_CHECK(base.substr(authority_at, base.find('/', authority_at) - authority_at).find('@') ==
             std::string_view::npos);
  FUZZ_CHECK(!base.ends_with('/'));
  const auto again = wrenmoor::checked_openai_base_url(base);
  FUZZ_CHECK(again && *again == base);
  return 0;
}
