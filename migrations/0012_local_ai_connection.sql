-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- Where the AI runs: OpenAI with the key from the credential store, or a chat-completions server
-- on this computer at an address and with a model of the owner's choosing. The host checks the
-- address on every call; the existing row keeps OpenAI.
ALTER TABLE provider_settings ADD COLUMN connection TEXT NOT NULL DEFAULT 'openai'
  CHECK (connection IN ('openai', 'local'));
ALTER TABLE provider_settings ADD COLUMN local_base_url TEXT NOT NULL
  DEFAULT 'http://127.0.0.1:11434';
ALTER TABLE provider_settings ADD COLUMN local_model_id TEXT NOT NULL DEFAULT '';
