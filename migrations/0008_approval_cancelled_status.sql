-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- Widens the status list with 'cancelled' (a pending approval whose run was cancelled).
-- SQLite cannot alter a CHECK list, so the table is rebuilt. Nothing references
-- approval_requests, so dropping it is safe with foreign keys enforced.
CREATE TABLE approval_requests_new (
  approval_request_id TEXT PRIMARY KEY NOT NULL,
  workflow_run_id TEXT NOT NULL REFERENCES workflow_runs (workflow_run_id),
  node_run_id TEXT NOT NULL REFERENCES node_runs (node_run_id),
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  payload_json TEXT NOT NULL DEFAULT 'null',
  status TEXT NOT NULL CHECK (status IN ('pending', 'approved', 'rejected', 'cancelled')),
  created_at TEXT NOT NULL,
  decided_at TEXT,
  comment TEXT
);

INSERT INTO approval_requests_new (
  approval_request_id, workflow_run_id, node_run_id, title, description, payload_json, status,
  created_at, decided_at, comment
)
SELECT
  approval_request_id, workflow_run_id, node_run_id, title, description, payload_json, status,
  created_at, decided_at, comment
FROM approval_requests;

DROP TABLE approval_requests;

ALTER TABLE approval_requests_new RENAME TO approval_requests;

CREATE INDEX IF NOT EXISTS idx_approvals_run_status ON approval_requests (workflow_run_id, status);
CREATE INDEX IF NOT EXISTS idx_approvals_pending
  ON approval_requests (status) WHERE status = 'pending';
