import { prefixedPart, qualifiedColumns, type AppSqlClient, type Row } from "../shared";
import type {
  Agent,
  AgentLifecycleStatus,
  AgentVersion,
  AgentVersionStatus,
  AgentWithActiveVersion,
} from "./agent";
import { normalizeAgentDefinition } from "./definition";
import { checkAgentRecord } from "./validation";

const AGENT_COLUMN_NAMES = [
  "agent_id",
  "company_id",
  "display_name",
  "department",
  "role_key",
  "lifecycle_status",
  "active_version_id",
  "created_at",
  "updated_at",
];
const VERSION_COLUMN_NAMES = [
  "agent_version_id",
  "agent_id",
  "semantic_version",
  "definition_json",
  "version_status",
  "created_at",
  "activated_at",
  "definition_hash",
];
const AGENT_COLUMNS = AGENT_COLUMN_NAMES.join(", ");
const VERSION_COLUMNS = VERSION_COLUMN_NAMES.join(", ");

/** The lifecycle state a write was decided on; the write only lands if the row still has it. */
export interface AgentStateRead {
  lifecycleStatus: AgentLifecycleStatus;
  updatedAt: string;
}

export interface ActivateVersionArgs {
  agentId: string;
  versionId: string;
  previousActiveVersionId: string | null;
  activatedAt: string;
  agentUpdatedAt: string;
  /** The agent as read before activating. */
  agentRead: AgentStateRead;
}

function toAgent(row: Row): Agent {
  return checkAgentRecord({
    agentId: row.agent_id,
    companyId: row.company_id,
    displayName: row.display_name,
    department: row.department,
    roleKey: row.role_key,
    lifecycleStatus: row.lifecycle_status,
    activeVersionId: row.active_version_id,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  });
}

function toVersion(row: Row): AgentVersion {
  let definition;
  try {
    definition = normalizeAgentDefinition(JSON.parse(String(row.definition_json)));
  } catch (error) {
    throw new Error(
      `Corrupt agent definition JSON for ${String(row.agent_version_id)}: ${String(error)}`,
    );
  }
  return {
    agentVersionId: String(row.agent_version_id),
    agentId: String(row.agent_id),
    semanticVersion: String(row.semantic_version),
    definition,
    versionStatus: String(row.version_status) as AgentVersionStatus,
    createdAt: String(row.created_at),
    activatedAt: row.activated_at === null ? null : String(row.activated_at),
    definitionHash: String(row.definition_hash),
  };
}

/** Records the INSERT of an agent row into a batch. */
export function insertAgentRow(tx: AppSqlClient, agent: Agent, expected: number): Promise<unknown> {
  return tx.executeChecked(
    `INSERT INTO agents (${AGENT_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
    [
      agent.agentId,
      agent.companyId,
      agent.displayName,
      agent.department,
      agent.roleKey,
      agent.lifecycleStatus,
      agent.activeVersionId,
      agent.createdAt,
      agent.updatedAt,
    ],
    expected,
  );
}

/** Records the INSERT of a version row into a batch; the definition is stored as JSON text. */
export function insertVersionRow(
  tx: AppSqlClient,
  version: AgentVersion,
  expected: number,
): Promise<unknown> {
  return tx.executeChecked(
    `INSERT INTO agent_versions (${VERSION_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
    [
      version.agentVersionId,
      version.agentId,
      version.semanticVersion,
      JSON.stringify(version.definition),
      version.versionStatus,
      version.createdAt,
      version.activatedAt,
      version.definitionHash,
    ],
    expected,
  );
}

/** Agents and versions looked up by id, as `getById` and `getVersion` answer. */
export interface AgentLookup {
  getById(agentId: string): Promise<Agent | null>;
  getVersion(versionId: string): Promise<AgentVersion | null>;
}

/**
 * Maps `agents` and `agent_versions` rows. Every write of more than one row is one guarded
 * batch, and lifecycle writes land only on the state they were decided on.
 */
export class SqliteAgentRepository {
  constructor(readonly db: AppSqlClient) {}

  async getById(agentId: string): Promise<Agent | null> {
    const rows = await this.db.select(
      `SELECT ${AGENT_COLUMNS} FROM agents WHERE agent_id = $1 LIMIT 1`,
      [agentId],
    );
    return rows.length > 0 ? toAgent(rows[0]) : null;
  }

  /** Oldest first; agents created in the same millisecond keep their insertion order. */
  async listByCompany(companyId: string): Promise<Agent[]> {
    const rows = await this.db.select(
      `SELECT ${AGENT_COLUMNS} FROM agents WHERE company_id = $1 ORDER BY created_at ASC, rowid ASC`,
      [companyId],
    );
    return rows.map(toAgent);
  }

  /** `listByCompany`, each agent with the version it points at (null when none), in one select. */
  async listWithActiveVersions(companyId: string): Promise<AgentWithActiveVersion[]> {
    const rows = await this.db.select(
      `SELECT ${qualifiedColumns("a", AGENT_COLUMN_NAMES)}, ${qualifiedColumns("v", VERSION_COLUMN_NAMES, "v_")} FROM agents a LEFT JOIN agent_versions v ON v.agent_version_id = a.active_version_id WHERE a.company_id = $1 ORDER BY a.created_at ASC, a.rowid ASC`,
      [companyId],
    );
    return rows.map((row) => ({
      agent: toAgent(row),
      activeVersion:
        row.v_agent_version_id === null
          ? null
          : toVersion(prefixedPart(row, VERSION_COLUMN_NAMES, "v_")),
    }));
  }

  async listByRoleKey(companyId: string, roleKey: string): Promise<Agent[]> {
    const rows = await this.db.select(
      `SELECT ${AGENT_COLUMNS} FROM agents WHERE company_id = $1 AND role_key = $2 ORDER BY created_at ASC, rowid ASC`,
      [companyId, roleKey],
    );
    return rows.map(toAgent);
  }

  /** A version with its parsed definition and the hash as stored (not recomputed). */
  async getVersion(versionId: string): Promise<AgentVersion | null> {
    const rows = await this.db.select(
      `SELECT ${VERSION_COLUMNS} FROM agent_versions WHERE agent_version_id = $1 LIMIT 1`,
      [versionId],
    );
    return rows.length > 0 ? toVersion(rows[0]) : null;
  }

  /**
   * Every agent of the company and every version of theirs, read in one select; an id that is
   * not among them (another company's, or none) is looked up on its own, so the answers are those
   * of `getById` and `getVersion`. Rows are mapped when asked for, so a bad row fails only the
   * lookup that reaches it.
   */
  async companyLookup(companyId: string): Promise<AgentLookup> {
    const rows = await this.db.select(
      `SELECT ${qualifiedColumns("a", AGENT_COLUMN_NAMES)}, ${qualifiedColumns("v", VERSION_COLUMN_NAMES, "v_")} FROM agents a LEFT JOIN agent_versions v ON v.agent_id = a.agent_id WHERE a.company_id = $1`,
      [companyId],
    );
    const agents = new Map<string, Row>();
    const versions = new Map<string, Row>();
    for (const row of rows) {
      agents.set(String(row.agent_id), row);
      if (row.v_agent_version_id !== null) {
        versions.set(String(row.v_agent_version_id), prefixedPart(row, VERSION_COLUMN_NAMES, "v_"));
      }
    }
    return {
      getById: async (agentId) => {
        const row = agents.get(agentId);
        return row ? toAgent(row) : this.getById(agentId);
      },
      getVersion: async (versionId) => {
        const row = versions.get(versionId);
        return row ? toVersion(row) : this.getVersion(versionId);
      },
    };
  }

  async listVersions(agentId: string): Promise<AgentVersion[]> {
    const rows = await this.db.select(
      `SELECT ${VERSION_COLUMNS} FROM agent_versions WHERE agent_id = $1 ORDER BY created_at ASC, rowid ASC`,
      [agentId],
    );
    return rows.map(toVersion);
  }

  insertAgentWithDraft(agent: Agent, version: AgentVersion): Promise<void> {
    return this.db.runInTransaction((tx) => this.recordAgentWithDraft(tx, agent, version));
  }

  /** `insertAgentWithDraft`'s statements, recorded into a caller's batch. */
  async recordAgentWithDraft(tx: AppSqlClient, agent: Agent, version: AgentVersion) {
    await insertAgentRow(tx, agent, 1);
    await insertVersionRow(tx, version, 1);
  }

  insertVersion(version: AgentVersion, agent: Agent): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await insertVersionRow(tx, version, 1);
      await tx.executeChecked(
        "UPDATE agents SET updated_at = $1 WHERE agent_id = $2",
        [agent.updatedAt, agent.agentId],
        1,
      );
    });
  }

  /** Touches the version only while it is still editable. */
  updateDraftVersionAndAgent(version: AgentVersion, agent: Agent): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await tx.executeChecked(
        "UPDATE agent_versions SET definition_json = $1, definition_hash = $2, semantic_version = $3, version_status = $4 WHERE agent_version_id = $5 AND version_status IN ('draft','candidate')",
        [
          JSON.stringify(version.definition),
          version.definitionHash,
          version.semanticVersion,
          version.versionStatus,
          version.agentVersionId,
        ],
        1,
      );
      await tx.executeChecked(
        "UPDATE agents SET display_name = $1, department = $2, updated_at = $3 WHERE agent_id = $4",
        [agent.displayName, agent.department, agent.updatedAt, agent.agentId],
        1,
      );
    });
  }

  /** Writes the agent only if its row still holds the status and update time that were read. */
  async updateAgent(agent: Agent, read: AgentStateRead): Promise<void> {
    await this.db.executeChecked(
      "UPDATE agents SET display_name = $1, department = $2, role_key = $3, lifecycle_status = $4, active_version_id = $5, updated_at = $6 WHERE agent_id = $7 AND lifecycle_status = $8 AND updated_at = $9",
      [
        agent.displayName,
        agent.department,
        agent.roleKey,
        agent.lifecycleStatus,
        agent.activeVersionId,
        agent.updatedAt,
        agent.agentId,
        read.lifecycleStatus,
        read.updatedAt,
      ],
      1,
    );
  }

  /**
   * Supersedes the previous active version, activates the new one and points the agent at it,
   * in that order: at most one version may be active, and the agent may only point at an active
   * one. Each statement must touch one row, so a stale read rolls the whole batch back; an
   * archived agent is never brought back to work this way.
   */
  activateVersionAtomic(args: ActivateVersionArgs): Promise<void> {
    return this.db.runInTransaction((tx) => this.recordActivation(tx, args));
  }

  /** `activateVersionAtomic`'s statements, recorded into a caller's batch. */
  async recordActivation(tx: AppSqlClient, args: ActivateVersionArgs): Promise<void> {
    const { agentId, versionId, previousActiveVersionId, activatedAt, agentUpdatedAt } = args;
    if (previousActiveVersionId !== null) {
      await tx.executeChecked(
        "UPDATE agent_versions SET version_status = 'superseded' WHERE agent_version_id = $1 AND agent_id = $2 AND version_status = 'active'",
        [previousActiveVersionId, agentId],
        1,
      );
    }
    await tx.executeChecked(
      "UPDATE agent_versions SET version_status = 'active', activated_at = $1 WHERE agent_version_id = $2 AND agent_id = $3 AND version_status IN ('draft','candidate')",
      [activatedAt, versionId, agentId],
      1,
    );
    await tx.executeChecked(
      "UPDATE agents SET lifecycle_status = 'active', active_version_id = $1, updated_at = $2 WHERE agent_id = $3 AND lifecycle_status <> 'archived' AND lifecycle_status = $4 AND updated_at = $5",
      [
        versionId,
        agentUpdatedAt,
        agentId,
        args.agentRead.lifecycleStatus,
        args.agentRead.updatedAt,
      ],
      1,
    );
  }
}
