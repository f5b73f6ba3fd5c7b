-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- The guided flow's records: the current job of each employee slot, the kept texts and the
-- article workflow the real-AI requests run. They are the owner's work, so they live here
-- rather than in the page's storage.
CREATE TABLE IF NOT EXISTS guided_jobs (
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  slot TEXT NOT NULL CHECK (slot IN ('first', 'second')),
  job_id TEXT NOT NULL UNIQUE CHECK (length(job_id) > 0),
  agent_name TEXT NOT NULL,
  theme TEXT NOT NULL,
  instruction TEXT NOT NULL,
  title TEXT NOT NULL,
  draft TEXT NOT NULL,
  practice INTEGER NOT NULL CHECK (practice IN (0, 1)),
  phase TEXT NOT NULL CHECK (phase IN ('working', 'waiting_review')),
  created_at TEXT NOT NULL,
  approved_at TEXT,
  approval_note TEXT,
  workflow_run_id TEXT,
  approval_request_id TEXT,
  PRIMARY KEY (company_id, slot)
);

CREATE TABLE IF NOT EXISTS guided_deliverables (
  deliverable_id TEXT PRIMARY KEY NOT NULL CHECK (length(deliverable_id) > 0),
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  job_id TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  agent_name TEXT NOT NULL,
  theme TEXT NOT NULL,
  practice INTEGER NOT NULL CHECK (practice IN (0, 1)),
  saved_at TEXT NOT NULL,
  UNIQUE (company_id, job_id)
);

CREATE INDEX IF NOT EXISTS idx_guided_deliverables_company
  ON guided_deliverables (company_id, saved_at);

CREATE TABLE IF NOT EXISTS guided_article_workflows (
  company_id TEXT PRIMARY KEY NOT NULL REFERENCES companies (company_id),
  workflow_id TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

-- One row per company whose records of the page's storage were taken over; they are read once.
CREATE TABLE IF NOT EXISTS guided_storage_imports (
  company_id TEXT PRIMARY KEY NOT NULL REFERENCES companies (company_id),
  imported_at TEXT NOT NULL
);
