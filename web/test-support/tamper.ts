// Writes a stored definition behind the services' back, as a damaged or edited file would.
import type { AppSqlClient } from "../domain/shared";

/** Replaces an agent version's stored definition without touching its hash. */
export async function tamperAgentDefinition(
  db: AppSqlClient,
  agentVersionId: string,
  definition: unknown,
): Promise<void> {
  await db.execute("UPDATE agent_versions SET definition_json = $1 WHERE agent_version_id = $2", [
    JSON.stringify(definition),
    agentVersionId,
  ]);
}
