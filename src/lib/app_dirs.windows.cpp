// Per-user folders on Windows: configuration and data roam with the profile, the cache stays on
// the machine.
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>

#include "lib/app_config.hpp"
#include "lib/app_dirs.hpp"

namespace wrenmoor {
namespace {

std::expected<std::filesystem::path, std::string> known_folder_dir(REFKNOWNFOLDERID folder,
                                                                   const char* folder_name) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
  // The buffer is the caller's to free, even when the call fails.
  const std::filesystem::path base = SUCCEEDED(result) ? std::filesystem::path(path) : L"";
  CoTaskMemFree(path);
  if (FAILED(result)) {
    return std::unexpected(fmt::format("the {} folder is unknown (HRESULT 0x{:08x})", folder_name,
                                       static_cast<unsigned long>(result)));
  }
  // The identifier is ASCII, so it converts the same under any code page.
  return base / std::string(app_config::kIdentifier);
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_config_dir() {
  return known_folder_dir(FOLDERID_RoamingAppData, "roaming application data");
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  return known_folder_dir(FOLDERID_RoamingAppData, "roaming application data");
}

std::expected<std::filesystem::path, std::string> app_cache_dir() {
  return known_folder_dir(FOLDERID_LocalAppData, "local application data");
}

}  // namespace wrenmoor
