// Reads the recorded usage of attempts (written by the task engine in its own batches) and maps
// the owner's price list.
import type { AppSqlClient, Row } from "../shared";
import type { ModelPrice, ModelTokens } from "./usage";

const SUMS =
  "provider_id, model_id, SUM(prompt_tokens) AS prompt_tokens, SUM(completion_tokens) AS completion_tokens, SUM(total_tokens) AS total_tokens";
const PRICE_COLUMNS =
  "provider_id, model_id, input_usd_per_million, output_usd_per_million, updated_at";

function toModelTokens(row: Row): ModelTokens {
  return {
    providerId: String(row.provider_id),
    modelId: String(row.model_id),
    promptTokens: Number(row.prompt_tokens),
    completionTokens: Number(row.completion_tokens),
    totalTokens: Number(row.total_tokens),
  };
}

function toPrice(row: Row): ModelPrice {
  return {
    providerId: String(row.provider_id),
    modelId: String(row.model_id),
    inputUsdPerMillion: Number(row.input_usd_per_million),
    outputUsdPerMillion: Number(row.output_usd_per_million),
    updatedAt: String(row.updated_at),
  };
}

/** Usage summed per model, under the key a query grouped it by. */
export interface KeyedModelTokens extends ModelTokens {
  key: string;
}

export class SqliteUsageRepository {
  constructor(readonly db: AppSqlClient) {}

  /** The run's usage per node run and model. */
  async usageOfRun(runId: string): Promise<KeyedModelTokens[]> {
    const rows = await this.db.select(
      `SELECT node_run_id AS key, ${SUMS} FROM attempt_usage WHERE workflow_run_id = $1 GROUP BY node_run_id, provider_id, model_id`,
      [runId],
    );
    return rows.map((row) => ({ ...toModelTokens(row), key: String(row.key) }));
  }

  /** The usage of every run of the company, per run and model. */
  async usageByRun(companyId: string): Promise<KeyedModelTokens[]> {
    const rows = await this.db.select(
      `SELECT u.workflow_run_id AS key, ${SUMS} FROM attempt_usage u JOIN workflow_runs r ON r.workflow_run_id = u.workflow_run_id WHERE r.company_id = $1 GROUP BY u.workflow_run_id, provider_id, model_id`,
      [companyId],
    );
    return rows.map((row) => ({ ...toModelTokens(row), key: String(row.key) }));
  }

  /** Usage recorded from `from` (inclusive) to `to` (exclusive), per model. */
  async usageBetween(from: string, to: string): Promise<ModelTokens[]> {
    const rows = await this.db.select(
      `SELECT ${SUMS} FROM attempt_usage WHERE recorded_at >= $1 AND recorded_at < $2 GROUP BY provider_id, model_id`,
      [from, to],
    );
    return rows.map(toModelTokens);
  }

  async listPrices(): Promise<ModelPrice[]> {
    const rows = await this.db.select(
      // In the order they were added: the seeded models as the settings offer them, then the owner's.
      `SELECT ${PRICE_COLUMNS} FROM model_prices ORDER BY provider_id, rowid`,
      [],
    );
    return rows.map(toPrice);
  }

  /** Inserts the price, or replaces the figures of the model's existing one. */
  async upsertPrice(price: ModelPrice): Promise<ModelPrice> {
    await this.db.executeChecked(
      `INSERT INTO model_prices (${PRICE_COLUMNS}) VALUES ($1, $2, $3, $4, $5)
       ON CONFLICT (provider_id, model_id) DO UPDATE SET
         input_usd_per_million = excluded.input_usd_per_million,
         output_usd_per_million = excluded.output_usd_per_million,
         updated_at = excluded.updated_at`,
      [
        price.providerId,
        price.modelId,
        price.inputUsdPerMillion,
        price.outputUsdPerMillion,
        price.updatedAt,
      ],
      1,
    );
    return price;
  }
}
