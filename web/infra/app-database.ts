import { invoke as bridgeInvoke, type Invoke } from "./bridge";
import { HostDatabase } from "./host-database";
import { createHostSqlClient } from "./sql-client";
import { COMPANY_DB } from "../domain/company";
import type { AppSqlClient } from "../domain/shared";

/** Asks the host to open its own write connection for batches; the host answers 1. */
export function initAppSqliteWritePath(invoke: Invoke = bridgeInvoke): Promise<unknown> {
  return invoke("app_sql_init");
}

/**
 * Opens the company database: the host SQL service loads (and migrates) it, foreign keys are
 * switched on for its single writes, and the host's batch connection is opened on the same file.
 */
export async function connectAppDatabase(invoke: Invoke = bridgeInvoke): Promise<AppSqlClient> {
  const database = await HostDatabase.load(COMPANY_DB, invoke);
  // The two go out together: they set up different connections, and the first is best effort
  // (batches do not depend on it, since the host's own pool enforces foreign keys).
  const [, answer] = await Promise.all([
    database.execute("PRAGMA foreign_keys = ON").catch(() => undefined),
    initAppSqliteWritePath(invoke),
  ]);
  if (answer !== 1) throw new Error(`AppSqlite foreign_keys expected 1, got ${String(answer)}`);
  return createHostSqlClient(database, invoke);
}
