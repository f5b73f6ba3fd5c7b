#include "openai_proxy/api_base_url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <optional>

namespace wrenmoor {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed URL, or none when the URL lacks it.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

bool is_loopback_host(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "[::1]" || host == "localhost";
}

}  // namespace

std::expected<std::string, std::string> checked_openai_base_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return std::unexpected("cannot parse URLs");
  const std::string text(url);
  // Without a scheme guess: "api.openai.com" is refused rather than taken for http.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::unexpected("not an absolute URL");
  }
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::unexpected("not an absolute URL");
  if (*scheme != "https" && !(*scheme == "http" && is_loopback_host(*host))) {
    return std::unexpected("must be https, or http to a loopback address");
  }
  if (url_part(parsed.get(), CURLUPART_USER) || url_part(parsed.get(), CURLUPART_QUERY) ||
      url_part(parsed.get(), CURLUPART_FRAGMENT)) {
    return std::unexpected("must not carry user info, a query or a fragment");
  }
  std::string base = url_part(parsed.get(), CURLUPART_URL).value_or(text);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

}  // namespace wrenmoor
