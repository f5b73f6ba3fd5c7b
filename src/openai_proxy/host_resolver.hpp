#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenmoor {

// The addresses a host name stands for on this machine, each in numeric form as a URL's host
// part ("127.0.0.1", "[::1]"). Fails when the name cannot be resolved.
using HostResolver =
    std::function<std::expected<std::vector<std::string>, std::string>(std::string_view name)>;

// The system's resolver (hosts file first, as every program on the machine sees it).
std::expected<std::vector<std::string>, std::string> resolve_with_system(std::string_view name);

}  // namespace wrenmoor
