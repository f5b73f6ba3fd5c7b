// The per-user folders of the platform, as the running user sees them.
#include <gtest/gtest.h>

#include "lib/app_config.hpp"
#include "lib/app_dirs.hpp"

namespace wrenmoor {
namespace {

TEST(AppDirs, AreAbsoluteAndNamedByTheIdentifier) {
  for (const auto& dir : {app_config_dir(), app_data_dir(), app_cache_dir()}) {
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->is_absolute()) << dir->string();
    EXPECT_EQ(dir->filename().string(), app_config::kIdentifier);
  }
}

}  // namespace
}  // namespace wrenmoor
