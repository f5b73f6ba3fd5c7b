/*
 * Takes an absolute URL apart, checks each piece and puts it together again in a normal form.
 * `checked_openai_base_url` splits first, then applies the scheme rule to the lower-cased scheme
 * and the host, then joins the parts. The small predicates work on characters and number ranges
 * alone, without resolving a name. Refusals are fixed texts that do not quote the URL.
 */
#include "openai_proxy/api_base_url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace wrenmoor {
namespace {

// The <cctype> functions are undefined for negative values, which a plain char can hold for
// non-ASCII bytes, hence the casts to unsigned char.
bool is_alpha(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A number of 1 to 3 digits up to `max`, the whole of `text`.
std::optional<unsigned> small_number(std::string_view text, unsigned max) {
  unsigned value = 0;
  // At most three digits reach from_chars, so it cannot fail or overflow and its result needs no
  // check.
  if (text.empty() || text.size() > 3 || !std::ranges::all_of(text, is_digit)) return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > max) return std::nullopt;
  return value;
}

// 127.0.0.0/8 written as four decimal parts.
bool is_loopback_v4(std::string_view host) {
  for (int part = 0; part < 4; ++part) {
    const auto dot = part < 3 ? host.find('.') : host.size();
    if (dot == std::string_view::npos) return false;
    const auto value = small_number(host.substr(0, dot), 255);
    if (!value || (part == 0 && *value != 127)) return false;
    host.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return host.empty();
}

bool is_host_name(std::string_view host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
           c == '~';
  });
}

bool is_ip_literal(std::string_view host) {
  return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
         std::ranges::all_of(host.substr(1, host.size() - 2),
                             [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

bool is_port(std::string_view port) {
  unsigned value = 0;
  // Five digits reach 99999 at most, which fits `value`, so only the range is left to check.
  if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, is_digit)) return false;
  std::from_chars(port.data(), port.data() + port.size(), value);
  return value <= 65535;
}

bool is_path(std::string_view path) {
  // An empty path passes, as a URL that ends after its host needs. Spaces, control characters,
  // non-ASCII bytes and backslashes do not.
  return std::ranges::all_of(path, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '\\';
  });
}

}  // namespace

std::expected<BaseUrlParts, std::string> split_base_url(std::string_view url) {
  // No scheme guessing: "api.openai.com" is refused rather than taken for http.
  const auto separator = url.find("://");
  // Finding the separator proves `url` is not empty, so front() may be called here.
  if (separator == std::string_view::npos || separator == 0 || !is_alpha(url.front())) {
    return std::unexpected("not an absolute URL");
  }
  const std::string scheme = lower(url.substr(0, separator));
  const std::string_view rest = url.substr(separator + 3);
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // Checked before the port search, so that "user:pw@host" gets this message and not the one for a
  // bad port.
  if (authority.find('@') != std::string_view::npos) {
    return std::unexpected("must not carry user info, a query or a fragment");
  }
  // The colons inside an IPv6 literal are not port separators, so only one right after the bracket
  // counts: "[::1]:8080" gives 5, the colon's place. Without a port, find returns npos and adding
  // 1 wraps to 0, which `has_port` reads as none. A colon at the very start also gives 0, and the
  // host check then refuses it.
  const auto port_at = authority.starts_with('[') ? authority.find("]:") + 1 : authority.rfind(':');
  const bool has_port = port_at != std::string_view::npos && port_at != 0;
  const std::string_view host = has_port ? authority.substr(0, port_at) : authority;
  if (!(is_host_name(host) || is_ip_literal(host)) ||
      (has_port && !is_port(authority.substr(port_at + 1)))) {
    return std::unexpected("not an absolute URL");
  }
  // `is_path` would let '?' and '#' through, so they must be refused here.
  if (tail.find_first_of("?#") != std::string_view::npos) {
    return std::unexpected("must not carry user info, a query or a fragment");
  }
  if (!is_path(tail)) return std::unexpected("not an absolute URL");
  // "/v1//" becomes "/v1" and "/" becomes empty, so an API path starting with a slash can be
  // appended directly.
  std::string path(tail);
  while (path.ends_with('/')) path.pop_back();
  return BaseUrlParts{.scheme = scheme,
                      .host = std::string(host),
                      .port = has_port ? std::string(authority.substr(port_at + 1)) : "",
                      .path = std::move(path)};
}

bool is_loopback_address(std::string_view host) {
  return is_loopback_v4(host) || host == "[::1]";
}

std::string join_base_url(const BaseUrlParts& parts) {
  return parts.scheme + "://" + parts.host + (parts.port.empty() ? "" : ":" + parts.port) +
         parts.path;
}

std::expected<std::string, std::string> checked_openai_base_url(std::string_view url) {
  auto parts = split_base_url(url);
  if (!parts) return std::unexpected(parts.error());
  if (parts->scheme != "https" &&
      !(parts->scheme == "http" &&
        (is_loopback_address(parts->host) || lower(parts->host) == "localhost"))) {
    return std::unexpected("must be https, or http to a loopback address");
  }
  return join_base_url(*parts);
}

}  // namespace wrenmoor
