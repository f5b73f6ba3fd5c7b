#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app_sqlite/app_sql_commands.hpp"
#include "backup/backup_service.hpp"
#include "lib/asset_table.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/worker_pool.hpp"
#include "openai_proxy/api_base_url.hpp"
#include "openai_proxy/local_ai_proxy.hpp"
#include "openai_proxy/openai_proxy.hpp"
#include "secrets/provider_secret_commands.hpp"
#include "sql_service/sql_service.hpp"

namespace wrenmoor {

struct HostSettings {
  ConfigDirResolver config_dir;
  // Base of the OpenAI API, as checked by `checked_openai_base_url`; tests point it at a fake
  // server on loopback.
  std::string openai_base_url = std::string(kDefaultOpenAiBaseUrl);
  // Names the backups and decides the day of the daily snapshot; tests set the date.
  WallClock clock = std::chrono::system_clock::now;
};

// Everything both executables share: the SQL service with the database preloaded, the app's
// SQL commands, the provider commands and the dispatcher that guards them.
class Host {
 public:
  explicit Host(HostSettings settings);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  CommandDispatcher& dispatcher() { return dispatcher_; }
  const AssetTable& assets() const { return page_assets(); }
  // The outcome of opening and migrating the database at start-up; a failure is also what the
  // page's first `load` reports.
  const std::expected<std::string, std::string>& preload() const { return preload_; }

 private:
  HostSettings settings_;
  CommandDispatcher dispatcher_;
  SqlService sql_;
  AppSqlCommands app_sql_;
  BackupService backup_;
  std::shared_ptr<CredentialStore> credentials_ = make_system_credential_store();
  ProviderSecretCommands provider_secrets_{credentials_};
  OpenAiProxy openai_;
  LocalAiProxy local_ai_;
  std::expected<std::string, std::string> preload_;
  // Declared last so it is destroyed first: commands still queued or running finish while
  // everything they use is alive.
  WorkerPool workers_{4, 64};
};

}  // namespace wrenmoor
