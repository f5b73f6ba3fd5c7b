// Where the folders live on Windows: the database roams with the profile, the cache does not.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "lib/app_dirs.hpp"

namespace wrenmoor {
namespace {

std::filesystem::path folder_named_by(const wchar_t* variable) {
  const wchar_t* value = _wgetenv(variable);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(AppDirsOnWindows, KeepConfigurationAndDataInRoamingAndTheCacheInLocalAppData) {
  const auto roaming = folder_named_by(L"APPDATA");
  const auto local = folder_named_by(L"LOCALAPPDATA");
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(app_config_dir().value().parent_path(), roaming);
  EXPECT_EQ(app_data_dir().value().parent_path(), roaming);
  EXPECT_EQ(app_cache_dir().value().parent_path(), local);
}

}  // namespace
}  // namespace wrenmoor
