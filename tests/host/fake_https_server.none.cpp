// The fake API's HTTPS server where the build has no TLS library for it (Windows, where the
// certificate checks are tested through the fronts of tests/windows/tls-fronts.sh instead).
#include <stdexcept>

#include <httplib.h>

#include "host/fake_https_server.hpp"

namespace wrenmoor::testing {

std::unique_ptr<httplib::Server> make_self_signed_https_server(const std::filesystem::path&) {
  throw std::runtime_error("this build's fake OpenAI API has no HTTPS");
}

}  // namespace wrenmoor::testing
