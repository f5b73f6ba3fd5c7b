import { AgentValidationError, nextPatchVersion, type SqliteAgentRepository } from "../agents";
import type { SqliteCompanyRepository } from "../company";
import { schemaRefusal } from "../engine/schema-validator";
import {
  newId,
  nowIso,
  stableStringify,
  storageStep,
  trimText,
  versionsAfterActivation,
  type PlannedWrite,
} from "../shared";
import {
  defaultWorkflowDefinition,
  normalizeWorkflowDefinition,
  workflowDefinitionHash,
} from "./definition";
import { WorkflowStorageError, WorkflowValidationError } from "./errors";
import { validateWorkflowGraph } from "./graph-validation";
import {
  agentNodes,
  buildWorkflowPreview,
  checkAgentPin,
  pinsFromDefinition,
  samePinSet,
} from "./pins";
import { checkWorkflowName } from "./records";
import type {
  ActivateWorkflowVersionArgs,
  SqliteWorkflowRepository,
  WorkflowWithActiveVersion,
} from "./sqlite-workflow-repository";
import type {
  AgentPinStatus,
  AgentSchemas,
  GraphValidation,
  ValidationIssue,
  Workflow,
  WorkflowAgentDependency,
  WorkflowDefinition,
  WorkflowDetail,
  WorkflowPreview,
  WorkflowVersion,
} from "./workflow";

/** What the workflow service reads of the agents: one agent or one version at a time. */
export type AgentPinSource = Pick<SqliteAgentRepository, "getById" | "getVersion">;

/** The workflow list's agents: one company's read at once, besides the single lookups. */
export type AgentPinSourceWithCompanies = AgentPinSource &
  Pick<SqliteAgentRepository, "companyLookup">;

/** One row of the workflow list page. */
export interface ListedWorkflow extends WorkflowWithActiveVersion {
  status: WorkflowListStatus;
}

export interface CreateWorkflowDraftInput {
  companyId: string;
  name: string;
  description?: string;
  purpose?: string;
  definition?: Partial<WorkflowDefinition>;
}

export interface EditWorkflowDraftPatch {
  name?: string;
  description?: string;
  definition?: Partial<WorkflowDefinition>;
}

export interface FullValidation {
  validation: GraphValidation;
  dependencies: AgentPinStatus[];
  agentSchemas: Map<string, AgentSchemas>;
}

export type WorkflowListStatus = "n/a" | "ready" | "needs_review" | "blocked";

function patchVersion(semanticVersion: string): string {
  try {
    return nextPatchVersion(semanticVersion);
  } catch (error) {
    if (error instanceof AgentValidationError) throw new WorkflowValidationError(error.message);
    throw error;
  }
}

/** Issues repeated with the same code, path and message, kept once in first-seen order. */
function distinctIssues(validation: GraphValidation) {
  const seen = new Set<string>();
  return validation.issues.filter((issue) => {
    const key = stableStringify([issue.code, issue.path ?? null, issue.message]);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** Workflow definitions: drafts, copies, checks of graph and pins, and activation. */
export class WorkflowService {
  constructor(
    readonly workflows: SqliteWorkflowRepository,
    readonly agents: AgentPinSourceWithCompanies,
    readonly companies: SqliteCompanyRepository,
  ) {}

  /** Most recently updated first. */
  listByCompany(companyId: string): Promise<Workflow[]> {
    return storageStep(WorkflowStorageError, "Failed to list workflows", () =>
      this.workflows.listByCompany(companyId),
    );
  }

  /** `listByCompany` with each workflow's active version, in one select. */
  listWithActiveVersions(companyId: string): Promise<WorkflowWithActiveVersion[]> {
    return storageStep(WorkflowStorageError, "Failed to list workflows", () =>
      this.workflows.listWithActiveVersions(companyId),
    );
  }

  /**
   * The company's agents as pin checks read them, in one select; an id outside the company is
   * looked up on its own. For callers that check several versions, or read beside them.
   */
  pinLookup(companyId: string): Promise<AgentPinSource> {
    return this.agents.companyLookup(companyId);
  }

  getDetail(workflowId: string): Promise<WorkflowDetail | null> {
    return storageStep(WorkflowStorageError, "Failed to load workflow", async () => {
      // Both at once: an unknown workflow simply has no versions.
      const [workflow, versions] = await Promise.all([
        this.workflows.getById(workflowId),
        this.workflows.listVersions(workflowId),
      ]);
      return workflow ? { workflow, versions } : null;
    });
  }

  async createDraft(input: CreateWorkflowDraftInput): Promise<WorkflowDetail> {
    if (!(await this.companies.getById(input.companyId))) {
      throw new WorkflowValidationError("Company not found");
    }
    const detail = await draftOf(input);
    const [version] = detail.versions;
    await storageStep(WorkflowStorageError, "Failed to create workflow draft", () =>
      this.workflows.insertWorkflowWithDraft(
        detail.workflow,
        version,
        pinsFromDefinition(version.workflowVersionId, version.definition),
      ),
    );
    return detail;
  }

  /**
   * `createDraft` followed by `activate` of its first version, as writes for the caller's batch:
   * the caller has checked the company in the same action, and `agents` answers for the agents
   * the pins name as they will be once the batch lands (the caller may hire some in it). The
   * pin rows are the ones the batch writes, so they match the definition by construction. The
   * result is the workflow as the batch leaves it, active.
   */
  async planCreateActive(
    input: CreateWorkflowDraftInput,
    agents: AgentPinSource,
  ): Promise<PlannedWrite<WorkflowDetail>> {
    const created = await draftOf(input);
    const [version] = created.versions;
    const pins = pinsFromDefinition(version.workflowVersionId, version.definition);
    const activation = await this.checkedActivation(created, version.workflowVersionId, {
      stored: pins,
      agents,
    });
    return {
      result: activation.detail,
      record: async (tx) => {
        await this.workflows.recordWorkflowWithDraft(tx, created.workflow, version, pins);
        if (activation.args) await this.workflows.recordActivation(tx, activation.args);
      },
    };
  }

  async editDraft(
    workflowId: string,
    versionId: string,
    patch: EditWorkflowDraftPatch,
  ): Promise<WorkflowVersion> {
    const { workflow, version } = await this.requireVersion(workflowId, versionId);
    if (version.versionStatus !== "draft" && version.versionStatus !== "candidate") {
      throw new WorkflowValidationError(
        "Only draft/candidate versions can be edited; clone active versions instead",
      );
    }
    // The patch replaces whole top-level parts of the definition; nothing deeper is merged.
    const definition = normalizeWorkflowDefinition({
      ...version.definition,
      ...patch.definition,
      name: patch.definition?.name ?? patch.name ?? version.definition.name,
    });
    const blankName = patch.name === undefined || trimText(patch.name) === "";
    const updated: Workflow = {
      ...workflow,
      name: blankName ? workflow.name : checkWorkflowName(patch.name),
      description: patch.description !== undefined ? patch.description : workflow.description,
      updatedAt: nowIso(),
    };
    const saved: WorkflowVersion = {
      ...version,
      definition,
      definitionHash: await workflowDefinitionHash(definition),
    };
    await storageStep(WorkflowStorageError, "Failed to save workflow draft", () =>
      this.workflows.updateDraftVersion(
        saved,
        updated,
        pinsFromDefinition(saved.workflowVersionId, definition),
      ),
    );
    return saved;
  }

  async createDraftFromVersion(workflowId: string, versionId: string): Promise<WorkflowDetail> {
    const { workflow, version } = await this.requireVersion(workflowId, versionId);
    return this.insertDraftFrom(
      workflow,
      version,
      version.definition,
      "Failed to create draft from version",
    );
  }

  /** A new draft of the active version with every agent re-pinned to its current active version. */
  async upgradePinsToLatestDraft(workflowId: string): Promise<WorkflowDetail> {
    const { workflow, versions } = await this.requireDetail(workflowId);
    if (!workflow.activeVersionId) {
      throw new WorkflowValidationError("No active version to upgrade from");
    }
    const active = versions.find((v) => v.workflowVersionId === workflow.activeVersionId);
    if (!active) throw new WorkflowValidationError("Active version missing");
    const nodes = [];
    for (const node of active.definition.nodes) {
      if (node.type !== "agent") {
        nodes.push(node);
        continue;
      }
      const agent = await this.agents.getById(node.agentId);
      if (!agent?.activeVersionId) {
        throw new WorkflowValidationError(
          `Cannot upgrade pin for ${node.nodeId}: agent has no active version`,
        );
      }
      nodes.push({ ...node, agentVersionId: agent.activeVersionId });
    }
    return this.insertDraftFrom(
      workflow,
      active,
      { ...active.definition, nodes },
      "Failed to create upgrade draft",
    );
  }

  async validateVersion(
    workflowId: string,
    versionId: string,
  ): Promise<{
    validation: GraphValidation;
    dependencies: AgentPinStatus[];
    preview: WorkflowPreview;
  }> {
    const { workflow, version } = await this.requireVersion(workflowId, versionId);
    return this.previewVersion(workflow, version);
  }

  /**
   * `validateVersion` for a version the caller has read, its pins looked up in `agents` (by
   * default the workflow's company's agents, read at once).
   */
  async previewVersion(
    workflow: Workflow,
    version: WorkflowVersion,
    agents?: AgentPinSource,
  ): Promise<{
    validation: GraphValidation;
    dependencies: AgentPinStatus[];
    preview: WorkflowPreview;
  }> {
    const { validation, dependencies } = await this.runFullValidation(
      version.definition,
      agents ?? (await this.agents.companyLookup(workflow.companyId)),
    );
    const preview = buildWorkflowPreview(
      workflow.name,
      version.semanticVersion,
      version.definition,
      validation,
      dependencies,
    );
    return { validation, dependencies, preview };
  }

  /**
   * Activates a version. A caller that has just created the workflow passes the detail it got,
   * instead of having it read; the batch still refuses versions that have moved on.
   */
  async activate(
    workflowId: string,
    versionId: string,
    created?: WorkflowDetail,
  ): Promise<WorkflowDetail> {
    const detail = created ?? (await this.requireDetail(workflowId));
    const activation = await this.checkedActivation(detail, versionId, async () => {
      // The stored pins and the company's agents in one wave; the pins are checked first.
      const [stored, agents] = await Promise.all([
        storageStep(WorkflowStorageError, "Failed to list workflow agent dependencies", () =>
          this.workflows.listDependencies(versionId),
        ),
        this.agents.companyLookup(detail.workflow.companyId),
      ]);
      return { stored, agents };
    });
    const { args } = activation;
    if (!args) return detail;
    await storageStep(WorkflowStorageError, "Failed to activate workflow version", () =>
      this.workflows.activateVersionAtomic(args),
    );
    return activation.detail;
  }

  /**
   * The activation's rules on a detail, checked against the stored pins and the agents they
   * name: the batch's arguments and the detail as the batch leaves it, or no arguments for a
   * version that is already active. The pins and agents are read only once the version's own
   * checks have passed.
   */
  private async checkedActivation(
    detail: WorkflowDetail,
    versionId: string,
    read:
      | { stored: WorkflowAgentDependency[]; agents: AgentPinSource }
      | (() => Promise<{ stored: WorkflowAgentDependency[]; agents: AgentPinSource }>),
  ): Promise<{ detail: WorkflowDetail; args: ActivateWorkflowVersionArgs | null }> {
    const { workflow } = detail;
    if (workflow.lifecycleStatus === "archived") {
      throw new WorkflowValidationError("Cannot activate an archived workflow");
    }
    const version = this.findVersion(detail, versionId);
    if (version.versionStatus === "active") return { detail, args: null };
    if (version.versionStatus !== "draft" && version.versionStatus !== "candidate") {
      throw new WorkflowValidationError("Only draft/candidate can be activated");
    }
    if (version.definitionHash !== (await workflowDefinitionHash(version.definition))) {
      throw new WorkflowValidationError("definitionHash mismatch");
    }
    const { stored, agents } = typeof read === "function" ? await read() : read;
    if (!samePinSet(stored, pinsFromDefinition(versionId, version.definition))) {
      const message = "Stored (nodeId, agentId, agentVersionId) set differs from definition pins";
      throw new WorkflowValidationError("workflow_agent_dependencies mismatch with definition", [
        { code: "dependency_table_mismatch", message },
      ]);
    }
    const { validation, dependencies } = await this.runFullValidation(version.definition, agents);
    const issues = distinctIssues(validation);
    if (issues.length > 0) {
      throw new WorkflowValidationError("Activate blocked by validation", issues);
    }
    if (dependencies.some((pin) => pin.status === "blocked")) {
      throw new WorkflowValidationError("Activate blocked by agent dependencies", [
        { code: "dependency_blocked", message: "One or more agent pins are blocked" },
      ]);
    }
    if (dependencies.some((pin) => pin.status !== "ready")) {
      throw new WorkflowValidationError("Activate requires all agent pins to be ready (active)", [
        { code: "dependency_not_ready", message: "Review superseded pins before activate" },
      ]);
    }
    const now = nowIso();
    return {
      detail: activatedWorkflowDetail(detail, versionId, now),
      args: {
        workflowId: workflow.workflowId,
        versionId,
        previousActiveVersionId: workflow.activeVersionId,
        activatedAt: now,
        updatedAt: now,
      },
    };
  }

  /** The state of a workflow's active version for the list page. Failures are not wrapped. */
  async dependencyStatusForList(workflow: Workflow): Promise<{ status: WorkflowListStatus }> {
    if (!workflow.activeVersionId) return { status: "n/a" };
    let active: WorkflowVersion | null;
    try {
      active = await this.workflows.getVersion(workflow.activeVersionId);
    } catch {
      return { status: "blocked" };
    }
    return { status: await this.activeVersionStatus(active, this.agents) };
  }

  /**
   * The list page's rows, most recently updated first: each workflow with its active version and
   * `dependencyStatusForList`'s status, from two selects however many workflows there are.
   */
  async listForPage(companyId: string): Promise<ListedWorkflow[]> {
    const [listed, agents] = await Promise.all([
      this.listWithActiveVersions(companyId),
      this.agents.companyLookup(companyId),
    ]);
    return Promise.all(
      listed.map(async (row) => ({
        ...row,
        status:
          row.workflow.activeVersionId === null
            ? "n/a"
            : await this.activeVersionStatus(
                row.activeVersion === "unreadable" ? null : row.activeVersion,
                agents,
              ),
      })),
    );
  }

  private async activeVersionStatus(
    active: WorkflowVersion | null,
    agents: AgentPinSource,
  ): Promise<WorkflowListStatus> {
    if (!active) return "blocked";
    const { validation, dependencies } = await this.runFullValidation(active.definition, agents);
    if (!validation.ok || dependencies.some((pin) => pin.status === "blocked")) return "blocked";
    if (dependencies.some((pin) => pin.status === "needs_review")) return "needs_review";
    return "ready";
  }

  /**
   * The graph check with the pinned agents' schemas, plus an issue for every pin that points at
   * something missing or owned elsewhere. Reads one agent at a time: not a snapshot.
   */
  async runFullValidation(
    definition: WorkflowDefinition,
    agents: AgentPinSource = this.agents,
  ): Promise<FullValidation> {
    const dependencies: AgentPinStatus[] = [];
    const agentSchemas = new Map<string, AgentSchemas>();
    for (const node of agentNodes(definition)) {
      const agent = await agents.getById(node.agentId);
      const version = await agents.getVersion(node.agentVersionId);
      dependencies.push(checkAgentPin(node, agent, version));
      if (version) {
        const { inputSchema, outputSchema } = version.definition;
        agentSchemas.set(node.agentVersionId, { inputSchema, outputSchema });
      }
    }
    const graph = validateWorkflowGraph(definition, agentSchemas);
    const issues = [...graph.issues, ...unsupportedSchemaIssues(definition, agentSchemas)];
    for (const pin of dependencies) {
      const { detail } = pin;
      const broken =
        (pin.status === "blocked" && detail.includes("missing")) ||
        detail.includes("ownership mismatch") ||
        detail.includes("wrong");
      if (broken) {
        issues.push({
          code: "agent_dependency",
          message: `${pin.nodeId}: ${detail}`,
          path: pin.nodeId,
        });
      }
    }
    return {
      validation: { ...graph, ok: issues.length === 0, issues },
      dependencies,
      agentSchemas,
    };
  }

  private async requireDetail(workflowId: string): Promise<WorkflowDetail> {
    const detail = await this.getDetail(workflowId);
    if (!detail) throw new WorkflowValidationError("Workflow not found");
    return detail;
  }

  private findVersion(detail: WorkflowDetail, versionId: string): WorkflowVersion {
    const version = detail.versions.find((v) => v.workflowVersionId === versionId);
    if (!version) throw new WorkflowValidationError("Version not found");
    return version;
  }

  private async requireVersion(workflowId: string, versionId: string) {
    const detail = await this.requireDetail(workflowId);
    return { workflow: detail.workflow, version: this.findVersion(detail, versionId) };
  }

  /** Stores `definition` as a new draft numbered after `source`, keeping its template source. */
  private async insertDraftFrom(
    workflow: Workflow,
    source: WorkflowVersion,
    sourceDefinition: WorkflowDefinition,
    failure: string,
  ): Promise<WorkflowDetail> {
    const definition = normalizeWorkflowDefinition(sourceDefinition);
    const now = nowIso();
    const version: WorkflowVersion = {
      workflowVersionId: newId("wfv"),
      workflowId: workflow.workflowId,
      semanticVersion: patchVersion(source.semanticVersion),
      definition,
      versionStatus: "draft",
      definitionHash: await workflowDefinitionHash(definition),
      createdAt: now,
      activatedAt: null,
      templateSource: source.templateSource,
    };
    await storageStep(WorkflowStorageError, failure, () =>
      this.workflows.insertVersion(
        version,
        { ...workflow, updatedAt: now },
        pinsFromDefinition(version.workflowVersionId, definition),
      ),
    );
    return this.requireDetail(workflow.workflowId);
  }
}

/** A new workflow and its first version, a draft, from the input and the default definition. */
async function draftOf(input: CreateWorkflowDraftInput): Promise<WorkflowDetail> {
  // Checked here, not only in the definition: a definition may bring its own name, and an
  // over-long workflow name would break every list that reads it back.
  const name = checkWorkflowName(input.name);
  const definition = defaultWorkflowDefinition({
    ...input.definition,
    name: input.definition?.name ?? name,
    purpose: input.definition?.purpose ?? input.purpose ?? "Purpose pending",
  });
  const now = nowIso();
  const workflow: Workflow = {
    workflowId: newId("wf"),
    companyId: input.companyId,
    name,
    description: trimText(input.description ?? ""),
    lifecycleStatus: "draft",
    activeVersionId: null,
    createdAt: now,
    updatedAt: now,
    schemaVersion: 1,
  };
  const version: WorkflowVersion = {
    workflowVersionId: newId("wfv"),
    workflowId: workflow.workflowId,
    semanticVersion: "1.0.0",
    definition,
    versionStatus: "draft",
    definitionHash: await workflowDefinitionHash(definition),
    createdAt: now,
    activatedAt: null,
    templateSource: null,
  };
  return { workflow, versions: [version] };
}

/** The detail as the activation batch leaves it: the one active version, the workflow active. */
function activatedWorkflowDetail(
  detail: WorkflowDetail,
  versionId: string,
  now: string,
): WorkflowDetail {
  const previous = detail.workflow.activeVersionId;
  return {
    workflow: {
      ...detail.workflow,
      lifecycleStatus: "active",
      activeVersionId: versionId,
      updatedAt: now,
    },
    versions: versionsAfterActivation(
      detail.versions,
      (version) => version.workflowVersionId,
      versionId,
      previous,
      now,
    ),
  };
}

/**
 * An issue for every schema of the workflow and of its pinned agents that the run-time checks
 * cannot hold: such a run would fail only after a paid reply, so it must not pass as READY.
 */
function unsupportedSchemaIssues(
  definition: WorkflowDefinition,
  agentSchemas: ReadonlyMap<string, AgentSchemas>,
): ValidationIssue[] {
  const checks: [schema: unknown, label: string, path?: string][] = [
    [definition.inputSchema, "workflow.input"],
    [definition.outputSchema, "workflow.output"],
  ];
  for (const node of agentNodes(definition)) {
    const schemas = agentSchemas.get(node.agentVersionId);
    if (!schemas) continue;
    checks.push([schemas.inputSchema, `agent(${node.nodeId}).input`, node.nodeId]);
    checks.push([schemas.outputSchema, `agent(${node.nodeId}).output`, node.nodeId]);
  }
  const issues: ValidationIssue[] = [];
  for (const [schema, label, path] of checks) {
    const refusal = schemaRefusal(schema, label);
    if (refusal) {
      issues.push({ code: "unsupported_schema", message: refusal.message, ...(path && { path }) });
    }
  }
  return issues;
}
