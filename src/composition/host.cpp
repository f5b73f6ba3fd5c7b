#include "composition/host.hpp"

#include <iostream>

#include "lib/app_config.hpp"
#include "lib/capability.hpp"
#include "sql_service/migration.hpp"

namespace wrenmoor {

Host::Host(HostSettings settings)
    : settings_(std::move(settings)),
      dispatcher_(main_window_capability(), workers_),
      sql_(settings_.config_dir, {{std::string(app_config::kDatabaseUrl), app_migrations()}}),
      app_sql_(settings_.config_dir),
      backup_(settings_.config_dir, settings_.clock, sql_, app_sql_, app_migrations()),
      openai_(credentials_, make_http_transport(), settings_.openai_base_url) {
  // The database is created and migrated before the page can issue its first load.
  preload_ = sql_.load(app_config::kDatabaseUrl);
  // Before the page can ask for anything; a snapshot that cannot be written keeps no one from
  // working.
  if (preload_) {
    if (auto started = backup_.on_start(); !started) {
      std::cerr << "daily backup: " << backup::rejection_text(started.error()) << '\n';
    }
  }
  sql_.register_commands(dispatcher_);
  app_sql_.register_commands(dispatcher_);
  backup_.register_commands(dispatcher_);
  provider_secrets_.register_commands(dispatcher_);
  openai_.register_commands(dispatcher_);
}

}  // namespace wrenmoor
