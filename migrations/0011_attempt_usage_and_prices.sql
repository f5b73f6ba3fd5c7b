-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- What each attempt that reached the provider used. A row exists only when the provider
-- answered, so an attempt cut off before a reply has none.
CREATE TABLE IF NOT EXISTS attempt_usage (
  workflow_run_id TEXT NOT NULL REFERENCES workflow_runs (workflow_run_id),
  node_run_id TEXT NOT NULL REFERENCES node_runs (node_run_id),
  attempt_number INTEGER NOT NULL CHECK (attempt_number >= 1),
  provider_id TEXT NOT NULL,
  model_id TEXT NOT NULL,
  prompt_tokens INTEGER NOT NULL CHECK (prompt_tokens >= 0),
  completion_tokens INTEGER NOT NULL CHECK (completion_tokens >= 0),
  total_tokens INTEGER NOT NULL CHECK (total_tokens >= 0),
  recorded_at TEXT NOT NULL,
  PRIMARY KEY (node_run_id, attempt_number),
  FOREIGN KEY (node_run_id, attempt_number)
    REFERENCES node_run_attempts (node_run_id, attempt_number)
);

CREATE INDEX IF NOT EXISTS idx_attempt_usage_run ON attempt_usage (workflow_run_id);
CREATE INDEX IF NOT EXISTS idx_attempt_usage_recorded ON attempt_usage (recorded_at);

-- The owner's price list for estimates, in US dollars per million tokens.
CREATE TABLE IF NOT EXISTS model_prices (
  provider_id TEXT NOT NULL,
  model_id TEXT NOT NULL,
  input_usd_per_million REAL NOT NULL CHECK (input_usd_per_million >= 0),
  output_usd_per_million REAL NOT NULL CHECK (output_usd_per_million >= 0),
  updated_at TEXT NOT NULL,
  PRIMARY KEY (provider_id, model_id)
);

-- OpenAI's list prices (standard tier) for the models the settings offer.
INSERT INTO model_prices (
  provider_id, model_id, input_usd_per_million, output_usd_per_million, updated_at
)
SELECT 'openai', seed.model_id, seed.input_price, seed.output_price, '1970-01-01T00:00:00.000Z'
FROM (
  SELECT 'gpt-4o-mini' AS model_id, 0.15 AS input_price, 0.6 AS output_price
  UNION ALL SELECT 'gpt-4o', 2.5, 10.0
  UNION ALL SELECT 'gpt-4.1-mini', 0.4, 1.6
  UNION ALL SELECT 'gpt-4.1', 2.0, 8.0
) AS seed
WHERE NOT EXISTS (
  SELECT 1 FROM model_prices p WHERE p.provider_id = 'openai' AND p.model_id = seed.model_id
);
