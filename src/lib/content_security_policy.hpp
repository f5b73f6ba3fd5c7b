#pragma once

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace wrenmoor {

// The page's policy. `bridge` is the source the page may connect to for commands; nothing on the
// network is reachable, and the outside font style sheet stays refused.
inline std::string content_security_policy(std::string_view bridge) {
  return fmt::format(
      "default-src 'self'; connect-src {}; font-src 'self' data:; img-src 'self' data: blob:; "
      "script-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'; form-action 'none'",
      bridge);
}

}  // namespace wrenmoor
