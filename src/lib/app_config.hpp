#pragma once

#include <string_view>

namespace wrenmoor::app_config {

// Fixed when the executable is built; nothing reads a configuration file at run time.
inline constexpr std::string_view kProductName = "Wrenmoor";
inline constexpr std::string_view kDescription = "Wrenmoor desktop shell";
inline constexpr std::string_view kVersion = "0.1.3";
inline constexpr std::string_view kIdentifier = "local.wrenmoor.companyos";
inline constexpr std::string_view kEntryPage = "index.html";
inline constexpr std::string_view kDatabaseUrl = "sqlite:wrenmoor_company.db";
inline constexpr std::string_view kDatabaseFileName = "wrenmoor_company.db";
// Where a browser reaches the page on 127.0.0.1. Fixed, so the browser's page-local storage keeps
// its origin across restarts.
inline constexpr int kPagePort = 47615;

}  // namespace wrenmoor::app_config
