#pragma once

#include <filesystem>
#include <functional>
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

// How many times longer `read` takes on `text(8 * items)` than on `text(items)`, each the fastest
// of five reads, so that a busy machine's pauses fall out: near 8 when the cost is linear, 64
// when quadratic.
double growth_over_eight_times_the_text(const std::function<void(const std::string&)>& read,
                                        const std::function<std::string(int)>& text, int items);

// Resolves the application configuration directory to a fixed folder.
ConfigDirResolver fixed_config_dir(std::filesystem::path directory);

}  // namespace wrenmoor::testing
