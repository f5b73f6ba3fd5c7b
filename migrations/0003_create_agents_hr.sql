-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

CREATE TABLE IF NOT EXISTS agents (
  agent_id TEXT PRIMARY KEY NOT NULL,
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  display_name TEXT NOT NULL,
  department TEXT NOT NULL,
  role_key TEXT NOT NULL,
  lifecycle_status TEXT NOT NULL
    CHECK (lifecycle_status IN ('draft', 'active', 'paused', 'archived')),
  -- No foreign key: the agent triggers keep it pointing at this agent's active version.
  active_version_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_agents_company ON agents (company_id);
CREATE INDEX IF NOT EXISTS idx_agents_role_key ON agents (company_id, role_key);
CREATE INDEX IF NOT EXISTS idx_agents_lifecycle ON agents (lifecycle_status);

CREATE TABLE IF NOT EXISTS agent_versions (
  agent_version_id TEXT PRIMARY KEY NOT NULL,
  agent_id TEXT NOT NULL REFERENCES agents (agent_id),
  semantic_version TEXT NOT NULL,
  definition_json TEXT NOT NULL,
  version_status TEXT NOT NULL
    CHECK (version_status IN ('draft', 'candidate', 'active', 'superseded')),
  created_at TEXT NOT NULL,
  activated_at TEXT,
  definition_hash TEXT NOT NULL
);

-- At most one active version per agent.
CREATE UNIQUE INDEX IF NOT EXISTS idx_agent_versions_one_active
  ON agent_versions (agent_id) WHERE version_status = 'active';
CREATE INDEX IF NOT EXISTS idx_agent_versions_agent ON agent_versions (agent_id);
CREATE INDEX IF NOT EXISTS idx_agent_versions_status ON agent_versions (version_status);

CREATE TABLE IF NOT EXISTS hr_diagnoses (
  diagnosis_id TEXT PRIMARY KEY NOT NULL,
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  design_id TEXT NOT NULL,
  handoff_version INTEGER NOT NULL,
  summary TEXT,
  generated_at TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_hr_diagnoses_company ON hr_diagnoses (company_id);

CREATE TABLE IF NOT EXISTS hr_recommendations (
  recommendation_id TEXT PRIMARY KEY NOT NULL,
  diagnosis_id TEXT NOT NULL REFERENCES hr_diagnoses (diagnosis_id),
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  role_key TEXT NOT NULL,
  suggested_name TEXT NOT NULL,
  department TEXT NOT NULL,
  role TEXT NOT NULL,
  recommendation_reason TEXT NOT NULL,
  required_because TEXT NOT NULL,
  priority TEXT NOT NULL CHECK (priority IN ('high', 'medium', 'low')),
  suggested_inputs_json TEXT NOT NULL,
  suggested_outputs_json TEXT NOT NULL,
  suggested_skills_json TEXT NOT NULL,
  suggested_quality_rules_json TEXT NOT NULL,
  source_evidence_json TEXT NOT NULL,
  unresolved_dependencies_json TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('proposed', 'accepted_as_draft', 'dismissed')),
  hiring_advice TEXT NOT NULL
    CHECK (hiring_advice IN ('hire_new', 'existing_covers', 'improve_existing')),
  existing_agent_id TEXT,
  created_agent_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_hr_recommendations_diagnosis ON hr_recommendations (diagnosis_id);
CREATE INDEX IF NOT EXISTS idx_hr_recommendations_company ON hr_recommendations (company_id);
CREATE INDEX IF NOT EXISTS idx_hr_recommendations_role ON hr_recommendations (company_id, role_key);
