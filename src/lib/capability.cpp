/*
 * Holds the compiled-in list of commands the main window may call and answers whether a given name
 * is on it.
 */
#include "lib/capability.hpp"

#include <algorithm>

namespace wrenmoor {

// Names are compared exactly, case included, and the set names play no part.
bool Capability::permits(std::string_view command) const {
  return std::ranges::any_of(sets_, [&](const PermissionSet& set) {
    return std::ranges::find(set.commands, command) != set.commands.end();
  });
}

// A new command needs its name here, spelled as it is registered, or the dispatcher refuses it.
const Capability& main_window_capability() {
  static const Capability capability({
      {"sql:default", {"sql_load", "sql_execute", "sql_select", "sql_close"}},
      {"allow-app-sqlite",
       {"app_sql_init", "app_sql_run_transaction", "app_sql_foreign_keys", "app_sql_db_identity"}},
      {"allow-app-backup",
       {"backup_create", "backup_restore", "backup_restore_snapshot", "backup_list_snapshots"}},
      {"allow-provider-openai",
       {"provider_secret_set", "provider_secret_delete", "provider_secret_status",
        "openai_chat_completions", "openai_connection_test"}},
      {"allow-provider-local",
       {"local_ai_chat_completions", "local_ai_connection_test", "local_ai_models"}},
  });
  return capability;
}

}  // namespace wrenmoor
