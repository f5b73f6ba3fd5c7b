-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- Structured input/output contract candidates; rows written before read '[]'.
ALTER TABLE hr_recommendations
  ADD COLUMN suggested_input_fields_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE hr_recommendations
  ADD COLUMN suggested_output_fields_json TEXT NOT NULL DEFAULT '[]';

-- Pins are written while their version is not yet active and frozen until it is superseded.
CREATE TRIGGER IF NOT EXISTS trg_wf_deps_protect_active_insert
BEFORE INSERT ON workflow_agent_dependencies
FOR EACH ROW WHEN EXISTS (
  SELECT 1 FROM workflow_versions
  WHERE workflow_version_id = NEW.workflow_version_id AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'cannot insert dependency for active workflow version');
END;

CREATE TRIGGER IF NOT EXISTS trg_wf_deps_protect_active_update
BEFORE UPDATE ON workflow_agent_dependencies
FOR EACH ROW WHEN EXISTS (
  SELECT 1 FROM workflow_versions
  WHERE workflow_version_id IN (OLD.workflow_version_id, NEW.workflow_version_id)
    AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'cannot update dependency for active workflow version');
END;

CREATE TRIGGER IF NOT EXISTS trg_wf_deps_protect_active_delete
BEFORE DELETE ON workflow_agent_dependencies
FOR EACH ROW WHEN EXISTS (
  SELECT 1 FROM workflow_versions
  WHERE workflow_version_id = OLD.workflow_version_id AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'cannot delete dependency for active workflow version');
END;

CREATE TRIGGER IF NOT EXISTS trg_wf_deps_agent_version_ownership_insert
BEFORE INSERT ON workflow_agent_dependencies
FOR EACH ROW WHEN NOT EXISTS (
  SELECT 1 FROM agent_versions
  WHERE agent_version_id = NEW.agent_version_id AND agent_id = NEW.agent_id
)
BEGIN
  SELECT RAISE(ABORT, 'workflow dependency agent_version_id must belong to agent_id');
END;

CREATE TRIGGER IF NOT EXISTS trg_wf_deps_agent_version_ownership_update
BEFORE UPDATE OF agent_id, agent_version_id ON workflow_agent_dependencies
FOR EACH ROW WHEN NOT EXISTS (
  SELECT 1 FROM agent_versions
  WHERE agent_version_id = NEW.agent_version_id AND agent_id = NEW.agent_id
)
BEGIN
  SELECT RAISE(ABORT, 'workflow dependency agent_version_id must belong to agent_id');
END;
