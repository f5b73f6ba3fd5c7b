import type { AppSqlClient, Row } from "../shared";
import { checkProviderSettingsRecord, type ProviderSettings } from "./provider-settings";

const COLUMNS =
  "provider_id, model_id, timeout_ms, max_output_tokens, daily_budget_usd, enabled, updated_at, " +
  "connection, local_base_url, local_model_id";

function toSettings(row: Row): ProviderSettings {
  return checkProviderSettingsRecord({
    providerId: row.provider_id,
    connection: row.connection,
    modelId: row.model_id,
    localBaseUrl: row.local_base_url,
    localModelId: row.local_model_id,
    timeoutMs: row.timeout_ms,
    maxOutputTokens: row.max_output_tokens,
    dailyBudgetUsd: row.daily_budget_usd,
    // The column holds 0 or 1; anything else fails the record check.
    enabled: row.enabled === 1 ? true : row.enabled === 0 ? false : row.enabled,
    updatedAt: row.updated_at,
  });
}

export class SqliteProviderSettingsRepository {
  constructor(readonly db: AppSqlClient) {}

  async get(providerId: string): Promise<ProviderSettings | null> {
    const rows = await this.db.select(
      `SELECT ${COLUMNS} FROM provider_settings WHERE provider_id = $1 LIMIT 1`,
      [providerId],
    );
    return rows.length > 0 ? toSettings(rows[0]) : null;
  }

  /** Inserts the row, or replaces every other column of an existing one. */
  async upsert(settings: ProviderSettings): Promise<ProviderSettings> {
    await this.db.executeChecked(
      `INSERT INTO provider_settings (${COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)
       ON CONFLICT (provider_id) DO UPDATE SET model_id = excluded.model_id,
         timeout_ms = excluded.timeout_ms, max_output_tokens = excluded.max_output_tokens,
         daily_budget_usd = excluded.daily_budget_usd, enabled = excluded.enabled,
         updated_at = excluded.updated_at, connection = excluded.connection,
         local_base_url = excluded.local_base_url, local_model_id = excluded.local_model_id`,
      [
        settings.providerId,
        settings.modelId,
        settings.timeoutMs,
        settings.maxOutputTokens,
        settings.dailyBudgetUsd,
        settings.enabled ? 1 : 0,
        settings.updatedAt,
        settings.connection,
        settings.localBaseUrl,
        settings.localModelId,
      ],
      1,
    );
    return settings;
  }
}
