-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

-- An active version may only record its activation time or be superseded.
CREATE TRIGGER IF NOT EXISTS trg_agent_versions_protect_active_update
BEFORE UPDATE ON agent_versions
FOR EACH ROW WHEN OLD.version_status = 'active'
BEGIN
  SELECT CASE
    WHEN NEW.definition_json IS NOT OLD.definition_json
      THEN RAISE(ABORT, 'cannot mutate definition_json of active agent version')
    WHEN NEW.definition_hash IS NOT OLD.definition_hash
      THEN RAISE(ABORT, 'cannot mutate definition_hash of active agent version')
    WHEN NEW.semantic_version IS NOT OLD.semantic_version
      THEN RAISE(ABORT, 'cannot mutate semantic_version of active agent version')
    WHEN NEW.created_at IS NOT OLD.created_at
      THEN RAISE(ABORT, 'cannot mutate created_at of active agent version')
    WHEN NEW.agent_id IS NOT OLD.agent_id
      THEN RAISE(ABORT, 'cannot mutate agent_id of active agent version')
    WHEN NEW.agent_version_id IS NOT OLD.agent_version_id
      THEN RAISE(ABORT, 'cannot mutate agent_version_id of active agent version')
    WHEN NEW.version_status IS NOT 'active' AND NEW.version_status IS NOT 'superseded'
      THEN RAISE(ABORT, 'active version may only transition to superseded')
  END;
END;

CREATE TRIGGER IF NOT EXISTS trg_agent_versions_protect_active_delete
BEFORE DELETE ON agent_versions
FOR EACH ROW WHEN OLD.version_status = 'active'
BEGIN
  SELECT RAISE(ABORT, 'cannot delete active agent version');
END;

CREATE TRIGGER IF NOT EXISTS trg_agents_active_version_id_check
BEFORE UPDATE OF active_version_id, lifecycle_status ON agents
FOR EACH ROW WHEN NEW.active_version_id IS NOT NULL AND NOT EXISTS (
  SELECT 1 FROM agent_versions
  WHERE agent_version_id = NEW.active_version_id
    AND agent_id = NEW.agent_id
    AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'active_version_id must reference this agent''s active version');
END;

CREATE TRIGGER IF NOT EXISTS trg_agents_active_version_id_insert
BEFORE INSERT ON agents
FOR EACH ROW WHEN NEW.active_version_id IS NOT NULL AND NOT EXISTS (
  SELECT 1 FROM agent_versions
  WHERE agent_version_id = NEW.active_version_id
    AND agent_id = NEW.agent_id
    AND version_status = 'active'
)
BEGIN
  SELECT RAISE(ABORT, 'active_version_id must reference this agent''s active version');
END;

CREATE TRIGGER IF NOT EXISTS trg_agents_lifecycle_active_requires_version
BEFORE UPDATE OF lifecycle_status, active_version_id ON agents
FOR EACH ROW WHEN NEW.lifecycle_status = 'active' AND NEW.active_version_id IS NULL
BEGIN
  SELECT RAISE(ABORT, 'lifecycle active requires active_version_id');
END;

CREATE TRIGGER IF NOT EXISTS trg_agents_lifecycle_active_requires_version_insert
BEFORE INSERT ON agents
FOR EACH ROW WHEN NEW.lifecycle_status = 'active' AND NEW.active_version_id IS NULL
BEGIN
  SELECT RAISE(ABORT, 'lifecycle active requires active_version_id');
END;
