#include "openai_proxy/local_ai_address.hpp"

#include <algorithm>
#include <cctype>

#include "openai_proxy/api_base_url.hpp"

namespace wrenmoor {
namespace {

bool is_localhost(std::string_view host) {
  return std::ranges::equal(host, std::string_view("localhost"), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::expected<std::string, std::string> checked_local_ai_base_url(std::string_view url,
                                                                  const HostResolver& resolve) {
  auto parts = split_base_url(url);
  if (!parts) return std::unexpected(parts.error());
  // Nothing secret travels to this server, but the owner's business text does: it must stay on
  // the machine, and https to loopback would only add a certificate nobody can check.
  if (parts->scheme != "http") return std::unexpected("must be plain http to this computer");
  if (is_localhost(parts->host)) {
    auto addresses = resolve(parts->host);
    if (!addresses) return std::unexpected("localhost does not resolve");
    if (!std::ranges::all_of(*addresses, is_loopback_address)) {
      return std::unexpected("localhost resolves off this computer");
    }
    parts->host = addresses->front();
  } else if (!is_loopback_address(parts->host)) {
    return std::unexpected("the host is not a loopback address");
  }
  if (parts->path.ends_with("/v1")) parts->path.resize(parts->path.size() - 3);
  return join_base_url(*parts);
}

}  // namespace wrenmoor
