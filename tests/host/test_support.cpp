#include "host/test_support.hpp"

#include <fmt/format.h>
#include <random>
#include <stdexcept>

namespace wrenmoor::testing {

TempDir::TempDir() {
  // A random name made atomically: create_directory fails when the name is taken.
  static thread_local std::mt19937_64 names{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / fmt::format("wrenmoor-test-{:016x}", names());
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // A folder left behind is reported, never a failure of the test that used it.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error)
    fmt::print(stderr, "warning: could not remove {}: {}\n", path_.string(), error.message());
}

ConfigDirResolver fixed_config_dir(std::filesystem::path directory) {
  return [directory = std::move(directory)]() -> std::expected<std::filesystem::path, std::string> {
    return directory;
  };
}

}  // namespace wrenmoor::testing
