/*
 * Builds the services in the order the header declares them, then opens the database, takes the
 * daily snapshot and registers the commands, in that order. If the database fails to open, the
 * snapshot is skipped but the commands are still registered, so the page can ask and be told why.
 */
#include "composition/host.hpp"

#include <iostream>

#include "lib/app_config.hpp"
#include "lib/capability.hpp"
#include "sql_service/migration.hpp"

namespace wrenmoor {
namespace {

// Reads the local server's address, model and timeout from the row whose provider_id is 'openai'.
// A query error, no row or a wrong type comes back as a text.
std::expected<LocalAiSettings, std::string> read_local_ai_settings(AppSqlCommands& app_sql) {
  auto rows = app_sql.select(
      "SELECT local_base_url, local_model_id, timeout_ms FROM provider_settings "
      "WHERE provider_id = 'openai'");
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::unexpected("no provider settings");
  const Json& row = rows->front();
  // Types are tested before get, which throws on a mismatch. A timeout above zero also keeps the
  // later cast to unsigned from wrapping.
  if (!row["local_base_url"].is_string() || !row["local_model_id"].is_string() ||
      !row["timeout_ms"].is_number_integer() || row["timeout_ms"].get<long long>() <= 0) {
    return std::unexpected("malformed provider settings");
  }
  return LocalAiSettings{
      .base_url = row["local_base_url"].get<std::string>(),
      .model_id = row["local_model_id"].get<std::string>(),
      .timeout_ms = static_cast<std::uint64_t>(row["timeout_ms"].get<long long>())};
}

}  // namespace

// The header's declaration order decides construction: settings_ comes first because later members
// read it. workers_ comes last, so the dispatcher is handed it before it is constructed and must
// not use it yet. The callback for local_ai_ captures this, which holds because a Host can be
// neither copied nor moved.
Host::Host(HostSettings settings)
    : settings_(std::move(settings)),
      dispatcher_(main_window_capability(), workers_),
      sql_(settings_.config_dir, {{std::string(app_config::kDatabaseUrl), app_migrations()}}),
      app_sql_(settings_.config_dir),
      backup_(settings_.config_dir, settings_.clock, sql_, app_sql_, app_migrations()),
      openai_(credentials_, make_http_transport(), settings_.openai_base_url),
      local_ai_([this] { return read_local_ai_settings(app_sql_); }, make_http_transport()) {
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
  local_ai_.register_commands(dispatcher_);
}

}  // namespace wrenmoor
