-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

CREATE TABLE IF NOT EXISTS work_orders (
  work_order_id TEXT PRIMARY KEY NOT NULL,
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  instruction TEXT NOT NULL,
  workflow_id TEXT NOT NULL REFERENCES workflows (workflow_id),
  workflow_version_id TEXT NOT NULL REFERENCES workflow_versions (workflow_version_id),
  workflow_run_id TEXT,
  requested_by TEXT NOT NULL DEFAULT 'owner',
  created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_work_orders_company ON work_orders (company_id);

CREATE TABLE IF NOT EXISTS workflow_runs (
  workflow_run_id TEXT PRIMARY KEY NOT NULL,
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  workflow_id TEXT NOT NULL REFERENCES workflows (workflow_id),
  workflow_version_id TEXT NOT NULL REFERENCES workflow_versions (workflow_version_id),
  work_order_id TEXT REFERENCES work_orders (work_order_id),
  status TEXT NOT NULL CHECK (status IN ('queued', 'running', 'waiting_input', 'waiting_approval',
                                         'interrupted', 'completed', 'failed', 'cancelled')),
  requested_by TEXT NOT NULL DEFAULT 'owner',
  instruction TEXT NOT NULL DEFAULT '',
  input_json TEXT NOT NULL DEFAULT '{}',
  output_json TEXT,
  execution_snapshot_json TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  created_at TEXT NOT NULL,
  started_at TEXT,
  completed_at TEXT,
  cancelled_at TEXT,
  failure_code TEXT,
  failure_message TEXT
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_workflow_runs_idempotency
  ON workflow_runs (company_id, idempotency_key);
CREATE INDEX IF NOT EXISTS idx_workflow_runs_company_status ON workflow_runs (company_id, status);
CREATE INDEX IF NOT EXISTS idx_workflow_runs_workflow ON workflow_runs (workflow_id);

CREATE TABLE IF NOT EXISTS node_runs (
  node_run_id TEXT PRIMARY KEY NOT NULL,
  workflow_run_id TEXT NOT NULL REFERENCES workflow_runs (workflow_run_id),
  node_id TEXT NOT NULL,
  node_type TEXT NOT NULL CHECK (node_type IN ('start', 'agent', 'human_approval', 'end')),
  agent_id TEXT,
  agent_version_id TEXT,
  status TEXT NOT NULL CHECK (status IN ('pending', 'ready', 'running', 'waiting_approval',
                                         'interrupted', 'completed', 'failed', 'skipped',
                                         'cancelled')),
  input_json TEXT,
  output_json TEXT,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  started_at TEXT,
  completed_at TEXT,
  failure_code TEXT,
  failure_message TEXT,
  UNIQUE (workflow_run_id, node_id)
);

CREATE INDEX IF NOT EXISTS idx_node_runs_run_status ON node_runs (workflow_run_id, status);

CREATE TABLE IF NOT EXISTS node_run_attempts (
  attempt_id TEXT PRIMARY KEY NOT NULL,
  node_run_id TEXT NOT NULL REFERENCES node_runs (node_run_id),
  attempt_number INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('running', 'completed', 'failed', 'timed_out',
                                         'cancelled', 'interrupted')),
  started_at TEXT NOT NULL,
  completed_at TEXT,
  error_code TEXT,
  error_message TEXT,
  UNIQUE (node_run_id, attempt_number)
);

CREATE INDEX IF NOT EXISTS idx_node_attempts_node ON node_run_attempts (node_run_id);

CREATE TABLE IF NOT EXISTS approval_requests (
  approval_request_id TEXT PRIMARY KEY NOT NULL,
  workflow_run_id TEXT NOT NULL REFERENCES workflow_runs (workflow_run_id),
  node_run_id TEXT NOT NULL REFERENCES node_runs (node_run_id),
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  payload_json TEXT NOT NULL DEFAULT 'null',
  status TEXT NOT NULL CHECK (status IN ('pending', 'approved', 'rejected')),
  created_at TEXT NOT NULL,
  decided_at TEXT,
  comment TEXT
);

CREATE INDEX IF NOT EXISTS idx_approvals_run_status ON approval_requests (workflow_run_id, status);
CREATE INDEX IF NOT EXISTS idx_approvals_pending
  ON approval_requests (status) WHERE status = 'pending';

CREATE TABLE IF NOT EXISTS run_events (
  event_id TEXT PRIMARY KEY NOT NULL,
  workflow_run_id TEXT NOT NULL REFERENCES workflow_runs (workflow_run_id),
  sequence INTEGER NOT NULL,
  event_type TEXT NOT NULL,
  node_run_id TEXT,
  created_at TEXT NOT NULL,
  metadata_json TEXT NOT NULL DEFAULT '{}',
  UNIQUE (workflow_run_id, sequence)
);

CREATE INDEX IF NOT EXISTS idx_run_events_run ON run_events (workflow_run_id, sequence);

-- A run is pinned to what it was started with.
CREATE TRIGGER IF NOT EXISTS trg_workflow_runs_protect_snapshot_update
BEFORE UPDATE ON workflow_runs
FOR EACH ROW
BEGIN
  SELECT CASE
    WHEN NEW.execution_snapshot_json IS NOT OLD.execution_snapshot_json
      THEN RAISE(ABORT, 'cannot mutate execution_snapshot_json of workflow run')
    WHEN NEW.workflow_version_id IS NOT OLD.workflow_version_id
      THEN RAISE(ABORT, 'cannot mutate workflow_version_id of workflow run')
    WHEN NEW.workflow_id IS NOT OLD.workflow_id
      THEN RAISE(ABORT, 'cannot mutate workflow_id of workflow run')
    WHEN NEW.company_id IS NOT OLD.company_id
      THEN RAISE(ABORT, 'cannot mutate company_id of workflow run')
    WHEN NEW.idempotency_key IS NOT OLD.idempotency_key
      THEN RAISE(ABORT, 'cannot mutate idempotency_key of workflow run')
    WHEN NEW.input_json IS NOT OLD.input_json AND OLD.status IS NOT 'queued'
      THEN RAISE(ABORT, 'cannot mutate input_json after run has started')
    WHEN NEW.created_at IS NOT OLD.created_at
      THEN RAISE(ABORT, 'cannot mutate created_at of workflow run')
  END;
END;

-- Completed and cancelled runs are frozen; a failed run may only be reopened for a retry.
CREATE TRIGGER IF NOT EXISTS trg_workflow_runs_protect_terminal
BEFORE UPDATE ON workflow_runs
FOR EACH ROW WHEN OLD.status IN ('completed', 'failed', 'cancelled')
BEGIN
  SELECT CASE
    WHEN OLD.status IN ('completed', 'cancelled') AND NEW.status IS NOT OLD.status
      THEN RAISE(ABORT, 'cannot change status of terminal workflow run')
    WHEN OLD.status = 'failed' AND NEW.status IS NOT 'failed' AND NEW.status IS NOT 'running'
      THEN RAISE(ABORT, 'cannot change status of failed workflow run except to running (manual retry)')
    WHEN OLD.status IN ('completed', 'cancelled') AND NEW.output_json IS NOT OLD.output_json
      THEN RAISE(ABORT, 'cannot mutate output_json of terminal workflow run')
    WHEN OLD.status IN ('completed', 'cancelled') AND NEW.failure_code IS NOT OLD.failure_code
      THEN RAISE(ABORT, 'cannot mutate failure_code of terminal workflow run')
    WHEN OLD.status IN ('completed', 'cancelled')
         AND NEW.failure_message IS NOT OLD.failure_message
      THEN RAISE(ABORT, 'cannot mutate failure_message of terminal workflow run')
    WHEN OLD.status = 'failed' AND NEW.status = 'failed'
         AND NEW.output_json IS NOT OLD.output_json
      THEN RAISE(ABORT, 'cannot mutate output_json of failed workflow run')
    WHEN OLD.status = 'failed' AND NEW.status = 'failed'
         AND NEW.failure_code IS NOT OLD.failure_code
      THEN RAISE(ABORT, 'cannot mutate failure_code of failed workflow run')
    WHEN OLD.status = 'failed' AND NEW.status = 'failed'
         AND NEW.failure_message IS NOT OLD.failure_message
      THEN RAISE(ABORT, 'cannot mutate failure_message of failed workflow run')
  END;
END;

CREATE TRIGGER IF NOT EXISTS trg_run_events_protect_update
BEFORE UPDATE ON run_events
FOR EACH ROW
BEGIN
  SELECT RAISE(ABORT, 'run_events are append-only');
END;

CREATE TRIGGER IF NOT EXISTS trg_run_events_protect_delete
BEFORE DELETE ON run_events
FOR EACH ROW
BEGIN
  SELECT RAISE(ABORT, 'run_events are append-only');
END;
