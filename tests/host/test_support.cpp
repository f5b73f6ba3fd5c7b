#include "host/test_support.hpp"

#include <cstdlib>
#include <stdexcept>

namespace wrenmoor::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wrenmoor-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ConfigDirResolver fixed_config_dir(std::filesystem::path directory) {
  return [directory = std::move(directory)]() -> std::expected<std::filesystem::path, std::string> {
    return directory;
  };
}

}  // namespace wrenmoor::testing
