#pragma once

#include <filesystem>
#include <string>

#include "composition/host.hpp"

namespace wrenmoor::testing {

// A fresh folder under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Resolves the application configuration directory to a fixed folder.
ConfigDirResolver fixed_config_dir(std::filesystem::path directory);

}  // namespace wrenmoor::testing
