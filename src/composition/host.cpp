#include "composition/host.hpp"

#include "lib/app_config.hpp"
#include "lib/capability.hpp"
#include "sql_service/migration.hpp"

namespace wrenmoor {

Host::Host(HostSettings settings)
    : settings_(std::move(settings)),
      dispatcher_(main_window_capability(), workers_),
      sql_(settings_.config_dir, {{std::string(app_config::kDatabaseUrl), app_migrations()}}),
      app_sql_(settings_.config_dir),
      openai_(credentials_, make_http_transport(), settings_.openai_base_url) {
  // The database is created and migrated before the page can issue its first load.
  preload_ = sql_.load(app_config::kDatabaseUrl);
  sql_.register_commands(dispatcher_);
  app_sql_.register_commands(dispatcher_);
  provider_secrets_.register_commands(dispatcher_);
  openai_.register_commands(dispatcher_);
}

}  // namespace wrenmoor
