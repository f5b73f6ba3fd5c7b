#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace wrenmoor {

// Per-user folders named by the application identifier. One backend file per platform.
std::expected<std::filesystem::path, std::string> app_config_dir();
std::expected<std::filesystem::path, std::string> app_data_dir();
std::expected<std::filesystem::path, std::string> app_cache_dir();

}  // namespace wrenmoor
