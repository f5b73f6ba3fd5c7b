-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

CREATE TABLE IF NOT EXISTS workflows (
  workflow_id TEXT PRIMARY KEY NOT NULL,
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  lifecycle_status TEXT NOT NULL
    CHECK (lifecycle_status IN ('draft', 'active', 'paused', 'archived')),
  -- No foreign key: the workflow triggers keep it pointing at this workflow's active version.
  active_version_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_workflows_company ON workflows (company_id);
CREATE INDEX IF NOT EXISTS idx_workflows_lifecycle ON workflows (lifecycle_status);

CREATE TABLE IF NOT EXISTS workflow_versions (
  workflow_version_id TEXT PRIMARY KEY NOT NULL,
  workflow_id TEXT NOT NULL REFERENCES workflows (workflow_id),
  semantic_version TEXT NOT NULL,
  definition_json TEXT NOT NULL,
  version_status TEXT NOT NULL
    CHECK (version_status IN ('draft', 'candidate', 'active', 'superseded')),
  definition_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  activated_at TEXT,
  template_source TEXT
);

-- At most one active version per workflow.
CREATE UNIQUE INDEX IF NOT EXISTS idx_workflow_versions_one_active
  ON workflow_versions (workflow_id) WHERE version_status = 'active';
CREATE INDEX IF NOT EXISTS idx_workflow_versions_workflow ON workflow_versions (workflow_id);
CREATE INDEX IF NOT EXISTS idx_workflow_versions_status ON workflow_versions (version_status);

-- The agent pins of a workflow version, one row per agent node.
CREATE TABLE IF NOT EXISTS workflow_agent_dependencies (
  workflow_version_id TEXT NOT NULL REFERENCES workflow_versions (workflow_version_id),
  node_id TEXT NOT NULL,
  agent_id TEXT NOT NULL REFERENCES agents (agent_id),
  agent_version_id TEXT NOT NULL REFERENCES agent_versions (agent_version_id),
  PRIMARY KEY (workflow_version_id, node_id)
);

CREATE INDEX IF NOT EXISTS idx_wf_deps_agent ON workflow_agent_dependencies (agent_id);
CREATE INDEX IF NOT EXISTS idx_wf_deps_agent_version
  ON workflow_agent_dependencies (agent_version_id);

-- An active version may only record its activation time or be superseded.
CREATE TRIGGER IF NOT EXISTS trg_workflow_versions_protect_active_update
BEFORE UPDATE ON workflow_versions
FOR EACH ROW WHEN OLD.version_status = 'active'
BEGIN
  SELECT CASE
    WHEN NEW.definition_json IS NOT OLD.definition_json
      THEN RAISE(ABORT, 'cannot mutate definition_json of active workflow version')
    WHEN NEW.definition_hash IS NOT OLD.definition_hash
      THEN RAISE(ABORT, 'cannot mutate definition_hash of active workflow version')
    WHEN NEW.semantic_version IS NOT OLD.semantic_version
      THEN RAISE(ABORT, 'cannot mutate semantic_version of active workflow version')
    WHEN NEW.created_at IS NOT OLD.created_at
      THEN RAISE(ABORT, 'cannot mutate created_at of active workflow version')
    WHEN NEW.workflow_id IS NOT OLD.workflow_id
      THEN RAISE(ABORT, 'cannot mutate workflow_id of active workflow version')
    WHEN NEW.workflow_version_id IS NOT OLD.workflow_version_id
      THEN RAISE(ABORT, 'cannot mutate workflow_version_id of active workflow version')
    WHEN NEW.template_source IS NOT OLD.template_source
      THEN RAISE(ABORT, 'cannot mutate template_source of active workflow version')
    WHEN NEW.version_status IS NOT 'active' AND NEW.version_status IS NOT 'superseded'
      THEN RAISE(ABORT, 'active workflow version may only transition to superseded')
  END;
END;

CREATE TRIGGER IF NOT EXISTS trg_workflow_versions_protect_active_delete
BEFORE DELETE ON workflow_versions
FOR EACH ROW WHEN OLD.version_status = 'active'
BEGIN
  SELECT RAISE(ABORT, 'cannot delete active workflow version');
END;

CREATE TRIGGER IF NOT EXISTS trg_workflows_active_version_id_check
BEFORE UPDATE OF active_version_id, lifecycle_status ON workflows
FOR EACH ROW WHEN NEW.active_version_id IS NOT NULL AND NOT EXISTS (
  SELECT 1 FROM workflow_versions
  WHERE workflow_version_id = NEW.active_version_id
    AND workflow_id = NEW.workflow_id
    AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'active_version_id must reference this workflow''s active version');
END;

CREATE TRIGGER IF NOT EXISTS trg_workflows_active_version_id_insert
BEFORE INSERT ON workflows
FOR EACH ROW WHEN NEW.active_version_id IS NOT NULL AND NOT EXISTS (
  SELECT 1 FROM workflow_versions
  WHERE workflow_version_id = NEW.active_version_id
    AND workflow_id = NEW.workflow_id
    AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'active_version_id must reference this workflow''s active version');
END;

CREATE TRIGGER IF NOT EXISTS trg_workflows_lifecycle_active_requires_version
BEFORE UPDATE OF lifecycle_status, active_version_id ON workflows
FOR EACH ROW WHEN NEW.lifecycle_status = 'active' AND NEW.active_version_id IS NULL
BEGIN
  SELECT RAISE(ABORT, 'lifecycle active requires active_version_id');
END;

CREATE TRIGGER IF NOT EXISTS trg_workflows_lifecycle_active_requires_version_insert
BEFORE INSERT ON workflows
FOR EACH ROW WHEN NEW.lifecycle_status = 'active' AND NEW.active_version_id IS NULL
BEGIN
  SELECT RAISE(ABORT, 'lifecycle active requires active_version_id');
END;
