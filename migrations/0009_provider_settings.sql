-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- Non-secret provider settings only; API keys stay in the credential store.
CREATE TABLE IF NOT EXISTS provider_settings (
  provider_id TEXT PRIMARY KEY NOT NULL,
  model_id TEXT NOT NULL DEFAULT 'gpt-4o-mini',
  timeout_ms INTEGER NOT NULL DEFAULT 120000 CHECK (timeout_ms > 0 AND timeout_ms <= 600000),
  max_output_tokens INTEGER NOT NULL DEFAULT 2048
    CHECK (max_output_tokens > 0 AND max_output_tokens <= 16000),
  daily_budget_usd REAL NOT NULL DEFAULT 5.0 CHECK (daily_budget_usd >= 0),
  enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
  updated_at TEXT NOT NULL
);

INSERT INTO provider_settings (
  provider_id, model_id, timeout_ms, max_output_tokens, daily_budget_usd, enabled, updated_at
)
SELECT 'openai', 'gpt-4o-mini', 120000, 2048, 5.0, 0, '1970-01-01T00:00:00.000Z'
WHERE NOT EXISTS (SELECT 1 FROM provider_settings WHERE provider_id = 'openai');
