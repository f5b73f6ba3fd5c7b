import { prefixedPart, qualifiedColumns, type AppSqlClient, type Row } from "../shared";
import { checkWorkflowRecord, workflowVersionFromRow } from "./records";
import type { Workflow, WorkflowAgentDependency, WorkflowVersion } from "./workflow";

/** A workflow with its active version as stored: none, readable, or unreadable (a bad row). */
export interface WorkflowWithActiveVersion {
  workflow: Workflow;
  activeVersion: WorkflowVersion | null | "unreadable";
}

const WORKFLOW_COLUMN_NAMES = [
  "workflow_id",
  "company_id",
  "name",
  "description",
  "lifecycle_status",
  "active_version_id",
  "created_at",
  "updated_at",
];
const WORKFLOW_COLUMNS = WORKFLOW_COLUMN_NAMES.join(", ");
const VERSION_COLUMN_NAMES = [
  "workflow_version_id",
  "workflow_id",
  "semantic_version",
  "definition_json",
  "version_status",
  "definition_hash",
  "created_at",
  "activated_at",
  "template_source",
];
const VERSION_COLUMNS = VERSION_COLUMN_NAMES.join(", ");

function activeVersionOf(row: Row): WorkflowWithActiveVersion["activeVersion"] {
  if (row.v_workflow_version_id === null) return null;
  try {
    return workflowVersionFromRow(prefixedPart(row, VERSION_COLUMN_NAMES, "v_"));
  } catch {
    return "unreadable";
  }
}

function toWorkflow(row: Row): Workflow {
  return checkWorkflowRecord({
    workflowId: row.workflow_id,
    companyId: row.company_id,
    name: row.name,
    description: row.description,
    lifecycleStatus: row.lifecycle_status,
    activeVersionId: row.active_version_id,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  });
}

function toDependency(row: Row): WorkflowAgentDependency {
  return {
    workflowVersionId: String(row.workflow_version_id),
    nodeId: String(row.node_id),
    agentId: String(row.agent_id),
    agentVersionId: String(row.agent_version_id),
  };
}

export interface ActivateWorkflowVersionArgs {
  workflowId: string;
  versionId: string;
  previousActiveVersionId: string | null;
  activatedAt: string;
  updatedAt: string;
}

/**
 * Maps `workflows`, `workflow_versions` and `workflow_agent_dependencies` rows. Every write is one
 * guarded batch: a statement touching another number of rows than expected rolls it all back.
 */
export class SqliteWorkflowRepository {
  constructor(readonly db: AppSqlClient) {}

  async getById(workflowId: string): Promise<Workflow | null> {
    const rows = await this.db.select(
      `SELECT ${WORKFLOW_COLUMNS} FROM workflows WHERE workflow_id = $1 LIMIT 1`,
      [workflowId],
    );
    return rows.length > 0 ? toWorkflow(rows[0]) : null;
  }

  async listByCompany(companyId: string): Promise<Workflow[]> {
    const rows = await this.db.select(
      `SELECT ${WORKFLOW_COLUMNS} FROM workflows WHERE company_id = $1 ORDER BY updated_at DESC`,
      [companyId],
    );
    return rows.map(toWorkflow);
  }

  /** `listByCompany` with each workflow's active version, in one select. */
  async listWithActiveVersions(companyId: string): Promise<WorkflowWithActiveVersion[]> {
    const rows = await this.db.select(
      `SELECT ${qualifiedColumns("w", WORKFLOW_COLUMN_NAMES)}, ${qualifiedColumns("v", VERSION_COLUMN_NAMES, "v_")} FROM workflows w LEFT JOIN workflow_versions v ON v.workflow_version_id = w.active_version_id WHERE w.company_id = $1 ORDER BY w.updated_at DESC`,
      [companyId],
    );
    return rows.map((row) => ({ workflow: toWorkflow(row), activeVersion: activeVersionOf(row) }));
  }

  async getVersion(versionId: string): Promise<WorkflowVersion | null> {
    const rows = await this.db.select(
      `SELECT ${VERSION_COLUMNS} FROM workflow_versions WHERE workflow_version_id = $1 LIMIT 1`,
      [versionId],
    );
    return rows.length > 0 ? workflowVersionFromRow(rows[0]) : null;
  }

  async listVersions(workflowId: string): Promise<WorkflowVersion[]> {
    // Versions made within one millisecond keep the order they were inserted in.
    const rows = await this.db.select(
      `SELECT ${VERSION_COLUMNS} FROM workflow_versions WHERE workflow_id = $1 ORDER BY created_at ASC, rowid ASC`,
      [workflowId],
    );
    return rows.map(workflowVersionFromRow);
  }

  async listDependencies(versionId: string): Promise<WorkflowAgentDependency[]> {
    const rows = await this.db.select(
      "SELECT workflow_version_id, node_id, agent_id, agent_version_id FROM workflow_agent_dependencies WHERE workflow_version_id = $1 ORDER BY node_id ASC",
      [versionId],
    );
    return rows.map(toDependency);
  }

  insertWorkflowWithDraft(
    workflow: Workflow,
    version: WorkflowVersion,
    pins: WorkflowAgentDependency[],
  ): Promise<void> {
    return this.db.runInTransaction((tx) =>
      this.recordWorkflowWithDraft(tx, workflow, version, pins),
    );
  }

  /** `insertWorkflowWithDraft`'s statements, recorded into a caller's batch. */
  async recordWorkflowWithDraft(
    tx: AppSqlClient,
    workflow: Workflow,
    version: WorkflowVersion,
    pins: WorkflowAgentDependency[],
  ): Promise<void> {
    await tx.executeChecked(
      `INSERT INTO workflows (${WORKFLOW_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [
        workflow.workflowId,
        workflow.companyId,
        workflow.name,
        workflow.description,
        workflow.lifecycleStatus,
        workflow.activeVersionId,
        workflow.createdAt,
        workflow.updatedAt,
      ],
      1,
    );
    await this.insertVersionRow(tx, version, 1);
    await this.replaceDeps(tx, version.workflowVersionId, pins);
  }

  /** Saves a draft; a version activated meanwhile matches no row and fails the batch. */
  updateDraftVersion(
    version: WorkflowVersion,
    workflow: Workflow,
    pins: WorkflowAgentDependency[],
  ): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await tx.executeChecked(
        "UPDATE workflow_versions SET definition_json = $1, definition_hash = $2, semantic_version = $3, version_status = $4, template_source = $5 WHERE workflow_version_id = $6 AND version_status IN ('draft','candidate')",
        [
          JSON.stringify(version.definition),
          version.definitionHash,
          version.semanticVersion,
          version.versionStatus,
          version.templateSource,
          version.workflowVersionId,
        ],
        1,
      );
      await tx.executeChecked(
        "UPDATE workflows SET name = $1, description = $2, updated_at = $3 WHERE workflow_id = $4",
        [workflow.name, workflow.description, workflow.updatedAt, workflow.workflowId],
        1,
      );
      await this.replaceDeps(tx, version.workflowVersionId, pins);
    });
  }

  insertVersion(
    version: WorkflowVersion,
    workflow: Workflow,
    pins: WorkflowAgentDependency[],
  ): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await this.insertVersionRow(tx, version, 1);
      await tx.executeChecked(
        "UPDATE workflows SET updated_at = $1 WHERE workflow_id = $2",
        [workflow.updatedAt, workflow.workflowId],
        1,
      );
      await this.replaceDeps(tx, version.workflowVersionId, pins);
    });
  }

  /**
   * Supersedes the previous active version, activates the new one and points the workflow at
   * it. The order matters: at most one version may be active, and the workflow may only point
   * at a version that already is.
   */
  activateVersionAtomic(args: ActivateWorkflowVersionArgs): Promise<void> {
    return this.db.runInTransaction((tx) => this.recordActivation(tx, args));
  }

  /** `activateVersionAtomic`'s statements, recorded into a caller's batch. */
  async recordActivation(tx: AppSqlClient, args: ActivateWorkflowVersionArgs): Promise<void> {
    const { workflowId, versionId, previousActiveVersionId, activatedAt, updatedAt } = args;
    if (previousActiveVersionId !== null) {
      await tx.executeChecked(
        "UPDATE workflow_versions SET version_status = 'superseded' WHERE workflow_version_id = $1 AND workflow_id = $2 AND version_status = 'active'",
        [previousActiveVersionId, workflowId],
        1,
      );
    }
    await tx.executeChecked(
      "UPDATE workflow_versions SET version_status = 'active', activated_at = $1 WHERE workflow_version_id = $2 AND workflow_id = $3 AND version_status IN ('draft','candidate')",
      [activatedAt, versionId, workflowId],
      1,
    );
    await tx.executeChecked(
      "UPDATE workflows SET lifecycle_status = 'active', active_version_id = $1, updated_at = $2 WHERE workflow_id = $3",
      [versionId, updatedAt, workflowId],
      1,
    );
  }

  async insertVersionRow(
    tx: AppSqlClient,
    version: WorkflowVersion,
    expected: number,
  ): Promise<void> {
    await tx.executeChecked(
      `INSERT INTO workflow_versions (${VERSION_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
      [
        version.workflowVersionId,
        version.workflowId,
        version.semanticVersion,
        JSON.stringify(version.definition),
        version.versionStatus,
        version.definitionHash,
        version.createdAt,
        version.activatedAt,
        version.templateSource,
      ],
      expected,
    );
  }

  /** Rewrites a version's pin rows to match its definition. */
  async replaceDeps(
    tx: AppSqlClient,
    versionId: string,
    pins: WorkflowAgentDependency[],
  ): Promise<void> {
    await tx.execute("DELETE FROM workflow_agent_dependencies WHERE workflow_version_id = $1", [
      versionId,
    ]);
    for (const pin of pins) {
      await tx.executeChecked(
        "INSERT INTO workflow_agent_dependencies (workflow_version_id, node_id, agent_id, agent_version_id) VALUES ($1, $2, $3, $4)",
        [versionId, pin.nodeId, pin.agentId, pin.agentVersionId],
        1,
      );
    }
  }
}
