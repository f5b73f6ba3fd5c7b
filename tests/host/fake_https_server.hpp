#pragma once

#include <filesystem>
#include <memory>

namespace httplib {
class Server;
}

namespace wrenmoor::testing {

// An HTTPS server for the fake OpenAI API, with a fresh self-signed certificate for 127.0.0.1
// (that no client should trust) written under `certificate_dir`. One file per backend: OpenSSL
// where the build has it; elsewhere it throws, and certificate checks are tested another way.
std::unique_ptr<httplib::Server> make_self_signed_https_server(
    const std::filesystem::path& certificate_dir);

}  // namespace wrenmoor::testing
