/*
 * Shared helpers for the host tests: a timing ratio for cost tests, a temporary folder tied to an
 * object's lifetime, and a resolver that yields a fixed folder.
 */
#include "host/test_support.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

namespace wrenmoor::testing {

double growth_over_eight_times_the_text(const std::function<void(const std::string&)>& read,
                                        const std::function<std::string(int)>& text, int items) {
  // The input is built before the clock starts, so only `read` is timed.
  const auto fastest = [&](const std::string& input) {
    auto best = std::chrono::nanoseconds::max();
    for (int attempt = 0; attempt < 5; ++attempt) {
      const auto start = std::chrono::steady_clock::now();
      read(input);
      best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
  };
  const auto small = fastest(text(items));
  const auto large = fastest(text(8 * items));
  // Converted before dividing, since 17 over 2 as integers would give 8 and not 8.5.
  return static_cast<double>(large.count()) / static_cast<double>(small.count());
}

TempDir::TempDir() {
  // A random name made atomically: create_directory fails when the name is taken.
  static thread_local std::mt19937_64 names{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / fmt::format("wrenmoor-test-{:016x}", names());
    // False means the folder already exists, so another name is drawn; other errors throw at once.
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
  // The error_code overload reports failure without throwing, as an exception leaving a destructor
  // would end the program.
  std::filesystem::remove_all(path_, error);
  if (error)
    fmt::print(stderr, "warning: could not remove {}: {}\n", path_.string(), error.message());
}

ConfigDirResolver fixed_config_dir(std::filesystem::path directory) {
  // The lambda owns the path and returns a copy, so it can be called repeatedly.
  return [directory = std::move(directory)]() -> std::expected<std::filesystem::path, std::string> {
    return directory;
  };
}

}  // namespace wrenmoor::testing
