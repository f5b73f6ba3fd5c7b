// The libsecret backend on machines whose Secret Service cannot be reached.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "secrets/credential_store.hpp"

namespace wrenmoor {
namespace {

// The environment of a machine whose Secret Service cannot be reached; set up in a child process
// of its own, since GLib keeps the first session bus it finds.
struct UnreachableCase {
  const char* name;
  std::function<void(const std::filesystem::path& scratch)> arrange;
};

// Binds a socket that accepts connections and never says a word.
void listen_silently(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
    std::_Exit(3);
  }
}

// Every operation fails, each within the call limit.
[[noreturn]] void expect_every_operation_fails(const UnreachableCase& unreachable) {
  char pattern[] = "/tmp/wrenmoor-no-store-XXXXXX";
  const std::filesystem::path scratch = mkdtemp(pattern);
  unreachable.arrange(scratch);
  auto store = make_system_credential_store(std::chrono::milliseconds(500));
  const CredentialAddress address{"wrenmoor-company-os",
                                  fmt::format("provider:test-{}-unreachable", getpid())};
  const bool all_failed = store->write(address, "sk-x").error() == CredentialError::kFailed &&
                          store->read(address).error() == CredentialError::kFailed &&
                          store->remove(address).error() == CredentialError::kFailed;
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  // A call abandoned on a silent bus may still be running: leave without running destructors.
  std::_Exit(all_failed ? 0 : 1);
}

class CredentialStoreDeathTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(CredentialStoreDeathTest, FailsWithinTheCallLimitWhenNoSecretServiceAnswers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(expect_every_operation_fails(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Machines, CredentialStoreDeathTest,
    ::testing::Values(
        // GDBus would autolaunch a bus whose keyring waits on a prompt nobody sees.
        UnreachableCase{"no_session_bus_under_a_display",
                        [](const std::filesystem::path& scratch) {
                          unsetenv("DBUS_SESSION_BUS_ADDRESS");
                          setenv("DISPLAY", ":99", 1);
                          setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
                        }},
        UnreachableCase{"bus_address_with_nothing_behind_it",
                        [](const std::filesystem::path& scratch) {
                          const auto path = scratch / "gone";
                          setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(),
                                 1);
                        }},
        UnreachableCase{"bus_that_never_answers",
                        [](const std::filesystem::path& scratch) {
                          const auto path = scratch / "silent";
                          listen_silently(path);
                          setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(),
                                 1);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
