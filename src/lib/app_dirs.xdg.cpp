/*
 * Works out the per-user configuration, data and cache folders from environment variables. Nothing
 * is created on disk here, so a returned path may not exist yet.
 */
#include <cstdlib>

#include "lib/app_config.hpp"
#include "lib/app_dirs.hpp"

namespace wrenmoor {
namespace {

// XDG base directories: an absolute $VAR wins, otherwise $HOME joined with the fallback.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable,
                                                          const char* home_fallback) {
  // A relative or empty value counts as unset, as the XDG specification requires.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value) / app_config::kIdentifier;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return std::unexpected(std::string("neither $") + variable + " nor $HOME is an absolute path");
  }
  // With HOME=/home/sam and XDG_CACHE_HOME unset, the cache folder becomes
  // /home/sam/.cache/local.wrenmoor.companyos.
  return std::filesystem::path(home) / home_fallback / app_config::kIdentifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> app_cache_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

}  // namespace wrenmoor
