// Starting a run: a preflight that refuses anything that could not run exactly as reviewed, then
// the work order, the pinned run, its node runs and the first event in one batch.
import type { AgentLookup, SqliteAgentRepository } from "../agents";
import type { SqliteCompanyRepository } from "../company";
import { newEngineId, nowIso, sha256Hex, stableStringify, trimText } from "../shared";
import { workflowDefinitionHash, type WorkflowDetail, type WorkflowService } from "../workflows";
import type { WorkflowDefinition } from "./definitions";
import { PreflightError, ValidationRuntimeError } from "./engine-errors";
import type { AgentPin, JsonObject, NodeRun, WorkflowRun, WorkOrder } from "./records";
import { validateAgainstSchema } from "./schema-validator";
import type {
  InsertWorkOrderAndRun,
  RecordWithRun,
  SqliteTaskRepository,
} from "./sqlite-task-repository";

export interface WorkOrderRequest {
  companyId: string;
  workflowId: string;
  instruction: string;
  input: JsonObject;
  idempotencyKey?: string;
  requestedBy?: string;
}

export interface RunStartDependencies {
  store: SqliteTaskRepository;
  workflows: Pick<WorkflowService, "getDetail" | "previewVersion">;
  agents: Pick<SqliteAgentRepository, "companyLookup">;
  companies: Pick<SqliteCompanyRepository, "getById">;
}

/** The caller's key when it has text; else a fresh UUID (or an engine id without a UUID source). */
export function resolveIdempotencyKey(key: string | undefined): string {
  const trimmed = typeof key === "string" ? trimText(key) : "";
  if (trimmed !== "") return trimmed;
  return globalThis.crypto.randomUUID?.() ?? newEngineId("idem");
}

/** Checks everything a start needs against what was read and builds its records; writes nothing. */
async function preflight(
  deps: RunStartDependencies,
  request: WorkOrderRequest,
  idempotencyKey: string,
  detail: WorkflowDetail | null,
  agents: AgentLookup,
): Promise<InsertWorkOrderAndRun> {
  if (!detail || detail.workflow.companyId !== request.companyId) {
    throw new PreflightError("Workflow not found", "workflow_not_found");
  }
  const { workflow, versions } = detail;
  if (workflow.lifecycleStatus !== "active") {
    throw new PreflightError("Workflow lifecycle must be active", "workflow_not_active");
  }
  if (!workflow.activeVersionId) {
    throw new PreflightError("Workflow has no active version", "no_active_version");
  }
  const version = versions.find((v) => v.workflowVersionId === workflow.activeVersionId);
  if (!version || version.versionStatus !== "active") {
    throw new PreflightError("Active workflow version missing or not active", "version_not_active");
  }
  if ((await workflowDefinitionHash(version.definition)) !== version.definitionHash) {
    throw new PreflightError(
      "definitionHash mismatch — refuse to start",
      "definition_hash_mismatch",
    );
  }
  const { preview } = await deps.workflows.previewVersion(workflow, version, agents);
  if (preview.overall !== "READY") {
    throw new PreflightError(
      `Workflow preview is ${preview.overall}, expected READY`,
      "preview_not_ready",
    );
  }
  const definition = version.definition as WorkflowDefinition;
  const conditional = definition.edges.find((edge) => edge.condition !== null);
  if (conditional) {
    throw new PreflightError(
      `Edge ${conditional.edgeId} has unsupported condition`,
      "unsupported_condition",
    );
  }
  try {
    validateAgainstSchema(request.input, definition.inputSchema, "workflow.input");
  } catch (error) {
    if (error instanceof ValidationRuntimeError)
      throw new PreflightError(error.message, error.code);
    throw error;
  }
  const agentPins = await pinAgents(agents, definition);

  const now = nowIso();
  const workOrderId = newEngineId("wo");
  const workflowRunId = newEngineId("run");
  const requestedBy = trimText(request.requestedBy ?? "") || "owner";
  const instruction = typeof request.instruction === "string" ? trimText(request.instruction) : "";
  if (instruction === "")
    throw new PreflightError("instruction is required", "instruction_required");

  const workOrder: WorkOrder = {
    workOrderId,
    companyId: request.companyId,
    instruction,
    workflowId: workflow.workflowId,
    workflowVersionId: version.workflowVersionId,
    workflowRunId,
    requestedBy,
    createdAt: now,
  };
  const run: WorkflowRun = {
    workflowRunId,
    companyId: request.companyId,
    workflowId: workflow.workflowId,
    workflowVersionId: version.workflowVersionId,
    workOrderId,
    status: "queued",
    requestedBy,
    instruction,
    input: request.input,
    output: null,
    executionSnapshot: {
      workflowVersionId: version.workflowVersionId,
      workflowDefinitionHash: version.definitionHash,
      workflowDefinition: definition,
      agentPins,
      approvalPolicy: definition.approvalPolicy,
      failurePolicy: definition.failurePolicy,
      capturedAt: now,
    },
    idempotencyKey,
    createdAt: now,
    startedAt: null,
    completedAt: null,
    cancelledAt: null,
    failureCode: null,
    failureMessage: null,
  };
  const startNodeId = definition.nodes.find((node) => node.type === "start")?.nodeId;
  const nodeRuns: NodeRun[] = definition.nodes.map((node) => ({
    nodeRunId: newEngineId("nr"),
    workflowRunId,
    nodeId: node.nodeId,
    nodeType: node.type,
    agentId: node.type === "agent" ? (node.agentId ?? null) : null,
    agentVersionId: node.type === "agent" ? (node.agentVersionId ?? null) : null,
    status: node.nodeId === startNodeId ? "ready" : "pending",
    input: null,
    output: null,
    attemptCount: 0,
    createdAt: now,
    startedAt: null,
    completedAt: null,
    failureCode: null,
    failureMessage: null,
  }));
  return {
    workOrder,
    run,
    nodeRuns,
    createdEvent: {
      eventId: newEngineId("evt"),
      createdAt: now,
      metadata: { workOrderId, workflowId: workflow.workflowId },
    },
  };
}

/** One pin per agent node, in node order, each checked against the version's stored hash. */
async function pinAgents(agents: AgentLookup, definition: WorkflowDefinition): Promise<AgentPin[]> {
  const pins: AgentPin[] = [];
  for (const node of definition.nodes) {
    if (node.type !== "agent") continue;
    const agentId = node.agentId ?? "";
    const agentVersionId = node.agentVersionId ?? "";
    const version = await agents.getVersion(agentVersionId);
    if (!version) {
      throw new PreflightError(
        `Agent version ${agentVersionId} not found for node ${node.nodeId}`,
        "agent_version_missing",
      );
    }
    // The stored definition is hashed as stored, not normalised again.
    if ((await sha256Hex(stableStringify(version.definition))) !== version.definitionHash) {
      throw new PreflightError(
        `Agent ${agentId} version ${agentVersionId} definitionHash mismatch — refuse to start`,
        "agent_definition_hash_mismatch",
      );
    }
    pins.push({
      nodeId: node.nodeId,
      agentId,
      agentVersionId,
      agentDefinitionHash: version.definitionHash,
      agentDefinition: version.definition,
    });
  }
  return pins;
}

/**
 * Creates the work order and its run and processes the run until it stops. A key used before
 * returns that run as stored; of two starts racing on one key, the loser returns the winner's run.
 */
export async function createWorkOrderAndStartRun(
  deps: RunStartDependencies,
  request: WorkOrderRequest,
  processRun: (run: WorkflowRun, nodeRuns: readonly NodeRun[]) => Promise<WorkflowRun | null>,
  alsoRecord?: RecordWithRun,
): Promise<WorkflowRun> {
  const idempotencyKey = resolveIdempotencyKey(request.idempotencyKey);
  // Everything the checks read goes out at once; the answers are looked at in the checks' order.
  const company = deps.companies.getById(request.companyId);
  const earlier = deps.store.getRunByIdempotency(request.companyId, idempotencyKey);
  const detail = deps.workflows.getDetail(request.workflowId);
  const agents = deps.agents.companyLookup(request.companyId);
  for (const read of [earlier, detail, agents]) read.catch(() => undefined);
  if (!(await company)) {
    throw new PreflightError("Company not found", "company_not_found");
  }
  const stored = await earlier;
  if (stored) return stored;

  const records = await preflight(deps, request, idempotencyKey, await detail, await agents);
  try {
    await deps.store.insertWorkOrderAndRunAtomic(records, alsoRecord);
  } catch (error) {
    const winner = await deps.store.getRunByIdempotency(request.companyId, idempotencyKey);
    if (winner) return winner;
    throw error;
  }
  const runId = records.run.workflowRunId;
  const run = (await processRun(records.run, records.nodeRuns)) ?? (await deps.store.getRun(runId));
  if (!run) throw new Error(`Run ${runId} vanished after processing`);
  return run;
}
