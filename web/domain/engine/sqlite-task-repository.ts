// Maps the task engine's tables. Every operation that changes more than one row is one batch;
// every status move is guarded by the status the caller read and must touch exactly one row,
// so a step that lost a race rolls its whole batch back instead of overwriting newer state.
import type { AppSqlClient, Row } from "../shared";
import type {
  ApprovalRequest,
  AttemptUsage,
  ApprovalStatus,
  AttemptStatus,
  ExecutionSnapshot,
  JsonObject,
  JsonValue,
  NewRunEvent,
  NodeRun,
  NodeRunAttempt,
  NodeRunStatus,
  NodeType,
  RunEvent,
  RunStatus,
  WorkflowRun,
  WorkOrder,
} from "./records";

const RUN_COLUMNS =
  "workflow_run_id, company_id, workflow_id, workflow_version_id, work_order_id, status, requested_by, instruction, input_json, output_json, execution_snapshot_json, idempotency_key, created_at, started_at, completed_at, cancelled_at, failure_code, failure_message";
const NODE_COLUMNS =
  "node_run_id, workflow_run_id, node_id, node_type, agent_id, agent_version_id, status, input_json, output_json, attempt_count, created_at, started_at, completed_at, failure_code, failure_message";
const EVENT_COLUMNS =
  "event_id, workflow_run_id, sequence, event_type, node_run_id, created_at, metadata_json";
const APPROVAL_COLUMNS =
  "approval_request_id, workflow_run_id, node_run_id, title, description, payload_json, status, created_at, decided_at, comment";
const APPROVAL_COLUMNS_OF_A = APPROVAL_COLUMNS.split(", ")
  .map((column) => `a.${column}`)
  .join(", ");

// ---- reading ----------------------------------------------------------------------------

function parseObject(text: unknown, column: string): JsonObject {
  let value: unknown;
  try {
    value = typeof text === "string" ? JSON.parse(text) : undefined;
  } catch {
    value = undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`Corrupt ${column}: expected object`);
  }
  return value as JsonObject;
}

function parseNullableObject(text: unknown, column: string): JsonObject | null {
  return text === null || text === undefined ? null : parseObject(text, column);
}

const text = (value: unknown) => value as string;
const nullableText = (value: unknown) => (value ?? null) as string | null;

function toRun(row: Row): WorkflowRun {
  return {
    workflowRunId: text(row.workflow_run_id),
    companyId: text(row.company_id),
    workflowId: text(row.workflow_id),
    workflowVersionId: text(row.workflow_version_id),
    workOrderId: nullableText(row.work_order_id),
    status: row.status as RunStatus,
    requestedBy: text(row.requested_by),
    instruction: text(row.instruction),
    input: parseObject(row.input_json, "input_json"),
    output: parseNullableObject(row.output_json, "output_json"),
    executionSnapshot: parseObject(
      row.execution_snapshot_json,
      "execution_snapshot_json",
    ) as unknown as ExecutionSnapshot,
    idempotencyKey: text(row.idempotency_key),
    createdAt: text(row.created_at),
    startedAt: nullableText(row.started_at),
    completedAt: nullableText(row.completed_at),
    cancelledAt: nullableText(row.cancelled_at),
    failureCode: nullableText(row.failure_code),
    failureMessage: nullableText(row.failure_message),
  };
}

function toNodeRun(row: Row): NodeRun {
  return {
    nodeRunId: text(row.node_run_id),
    workflowRunId: text(row.workflow_run_id),
    nodeId: text(row.node_id),
    nodeType: row.node_type as NodeType,
    agentId: nullableText(row.agent_id),
    agentVersionId: nullableText(row.agent_version_id),
    status: row.status as NodeRunStatus,
    input: parseNullableObject(row.input_json, "node input_json"),
    output: parseNullableObject(row.output_json, "node output_json"),
    attemptCount: Number(row.attempt_count),
    createdAt: text(row.created_at),
    startedAt: nullableText(row.started_at),
    completedAt: nullableText(row.completed_at),
    failureCode: nullableText(row.failure_code),
    failureMessage: nullableText(row.failure_message),
  };
}

function toEvent(row: Row): RunEvent {
  return {
    eventId: text(row.event_id),
    workflowRunId: text(row.workflow_run_id),
    sequence: Number(row.sequence),
    eventType: text(row.event_type),
    nodeRunId: nullableText(row.node_run_id),
    createdAt: text(row.created_at),
    metadata: parseObject(row.metadata_json, "metadata_json"),
  };
}

function toApproval(row: Row): ApprovalRequest {
  let payload: JsonValue;
  try {
    payload = JSON.parse(text(row.payload_json)) as JsonValue;
  } catch {
    throw new Error(`Corrupt payload_json for ${text(row.approval_request_id)}`);
  }
  return {
    approvalRequestId: text(row.approval_request_id),
    workflowRunId: text(row.workflow_run_id),
    nodeRunId: text(row.node_run_id),
    title: text(row.title),
    description: text(row.description),
    payload,
    status: row.status as ApprovalStatus,
    createdAt: text(row.created_at),
    decidedAt: nullableText(row.decided_at),
    comment: nullableText(row.comment),
  };
}

const jsonOrNull = (value: JsonObject | null) => (value === null ? null : JSON.stringify(value));

// ---- writing: the argument records ------------------------------------------------------

/** With `whileRunIn`, a write to a node run holds only while its run is in one of those statuses. */
interface RunGuarded {
  whileRunIn?: readonly RunStatus[];
}

export interface NodeClaim extends RunGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  nextStatus: NodeRunStatus;
  /** Kept as stored when absent. */
  startedAt?: string;
}

export interface AttemptResult {
  attemptId: string;
  status: AttemptStatus;
  completedAt: string;
  errorCode?: string | null;
  errorMessage?: string | null;
}

/** A field left undefined is not touched; one given as null is cleared. */
export interface NodeCommit extends RunGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  status: NodeRunStatus;
  input?: JsonObject | null;
  output?: JsonObject | null;
  completedAt?: string | null;
  failureCode?: string | null;
  failureMessage?: string | null;
  attempt?: AttemptResult;
}

/** A field left undefined is not touched; one given as null is cleared. */
export interface RunUpdate {
  runId: string;
  expectedStatuses: readonly RunStatus[];
  status: RunStatus;
  startedAt?: string | null;
  completedAt?: string | null;
  cancelledAt?: string | null;
  output?: JsonObject | null;
  failureCode?: string | null;
  failureMessage?: string | null;
}

export interface AttemptUpdate {
  attemptId: string;
  expectedStatus: AttemptStatus;
  status: AttemptStatus;
  completedAt: string;
  errorCode?: string | null;
  errorMessage?: string | null;
}

export interface InsertWorkOrderAndRun {
  workOrder: WorkOrder;
  run: WorkflowRun;
  nodeRuns: NodeRun[];
  createdEvent: { eventId: string; createdAt: string; metadata: JsonObject };
}

export interface ClaimAgentNode extends RunGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  startedAt: string;
  attemptCount: number;
  attempt: NodeRunAttempt;
  event: NewRunEvent;
}

export interface EnterApproval {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  nodeInput: JsonObject;
  startedAt: string;
  approval: ApprovalRequest;
  runId: string;
  runExpectedStatuses: readonly RunStatus[];
  events: NewRunEvent[];
}

export interface CompleteApproval {
  approvalRequestId: string;
  decision: "approved" | "rejected";
  decidedAt: string;
  comment: string | null;
  nodeRunId: string;
  nodeExpectedStatus: NodeRunStatus;
  nodeStatus: NodeRunStatus;
  nodeOutput: JsonObject;
  nodeCompletedAt: string;
  nodeFailureCode?: string | null;
  nodeFailureMessage?: string | null;
  runId: string;
  runExpectedStatuses: readonly RunStatus[];
  runStatus: RunStatus;
  events: NewRunEvent[];
}

export interface RejectApprovalAndCancel {
  approvalRequestId: string;
  decidedAt: string;
  comment: string | null;
  nodeRunId: string;
  nodeExpectedStatus: NodeRunStatus;
  nodeOutput: JsonObject;
  nodeFailureCode: string;
  nodeFailureMessage: string;
  runId: string;
  runExpectedStatuses: readonly RunStatus[];
  cancelledAt: string;
  cancelNodeStatuses: readonly NodeRunStatus[];
  failureCode: string;
  failureMessage: string;
  events: NewRunEvent[];
}

export interface CancelRun {
  runId: string;
  expectedStatuses: readonly RunStatus[];
  cancelledAt: string;
  cancelNodeStatuses: readonly NodeRunStatus[];
  event: NewRunEvent;
}

/** A node's settling write, with what the same batch carries along. */
export interface NodeOutcome {
  /** A run update (with its events) written first, such as a queued run's move to running. */
  opening?: { run: RunUpdate; events: NewRunEvent[] };
  /** A node that runs no executor is claimed in the batch that completes it. */
  claim?: NodeClaim;
  node: NodeCommit;
  run?: RunUpdate;
  events: NewRunEvent[];
  /** The provider usage of the attempt this commit settles. */
  usage?: AttemptUsage;
  /** Successors this outcome makes ready, each with its event, after the node's own events. */
  promotions?: { claim: NodeClaim; event: NewRunEvent }[];
  /** The next node's first write, last. */
  next?: NextNodeWrite;
}

/** A node's first write when it rides in the batch of the outcome before it. */
export type NextNodeWrite =
  | { kind: "agent"; claim: ClaimAgentNode }
  | { kind: "approval"; entry: EnterApproval }
  | { kind: "completion"; outcome: NodeOutcome };

export interface RecoveryResult {
  runIds: string[];
  nodeRunIds: string[];
}

// ---- writing: the statements ------------------------------------------------------------

/** `$1, $2, …` from `first` on, one per value. */
function placeholders(count: number, first = 1): string {
  return Array.from({ length: count }, (_, index) => `$${first + index}`).join(", ");
}

/** SET clauses for the fields that are given (not undefined), numbered from `$first`. */
function setClauses(
  fields: [column: string, value: unknown][],
  first: number,
): { sql: string; values: unknown[] } {
  const given = fields.filter(([, value]) => value !== undefined);
  return {
    sql: given.map(([column], index) => `${column} = $${first + index}`).join(", "),
    values: given.map(([, value]) => value),
  };
}

/** The condition a run-guarded node write adds to its WHERE, numbered from `$first`. */
function runGuard(guarded: RunGuarded, first: number): { sql: string; values: RunStatus[] } {
  const statuses = guarded.whileRunIn;
  if (!statuses) return { sql: "", values: [] };
  return {
    sql: ` AND EXISTS (SELECT 1 FROM workflow_runs r WHERE r.workflow_run_id = node_runs.workflow_run_id AND r.status IN (${placeholders(statuses.length, first)}))`,
    values: [...statuses],
  };
}

async function nodeClaim(tx: AppSqlClient, claim: NodeClaim): Promise<void> {
  const guard = runGuard(claim, 5);
  await tx.executeChecked(
    `UPDATE node_runs SET status = $1, started_at = COALESCE($2, started_at) WHERE node_run_id = $3 AND status = $4${guard.sql}`,
    [
      claim.nextStatus,
      claim.startedAt ?? null,
      claim.nodeRunId,
      claim.expectedStatus,
      ...guard.values,
    ],
    1,
  );
}

async function nodeCommit(tx: AppSqlClient, commit: NodeCommit): Promise<void> {
  const set = setClauses(
    [
      ["status", commit.status],
      ["input_json", commit.input === undefined ? undefined : jsonOrNull(commit.input)],
      ["output_json", commit.output === undefined ? undefined : jsonOrNull(commit.output)],
      ["completed_at", commit.completedAt],
      ["failure_code", commit.failureCode],
      ["failure_message", commit.failureMessage],
    ],
    3,
  );
  const guard = runGuard(commit, 3 + set.values.length);
  await tx.executeChecked(
    `UPDATE node_runs SET ${set.sql} WHERE node_run_id = $1 AND status = $2${guard.sql}`,
    [commit.nodeRunId, commit.expectedStatus, ...set.values, ...guard.values],
    1,
  );
  if (commit.attempt) await attemptUpdate(tx, { ...commit.attempt, expectedStatus: "running" });
}

async function attemptUpdate(tx: AppSqlClient, update: AttemptUpdate): Promise<void> {
  await tx.executeChecked(
    "UPDATE node_run_attempts SET status = $1, completed_at = $2, error_code = $3, error_message = $4 WHERE attempt_id = $5 AND status = $6",
    [
      update.status,
      update.completedAt,
      update.errorCode ?? null,
      update.errorMessage ?? null,
      update.attemptId,
      update.expectedStatus,
    ],
    1,
  );
}

async function usageInsert(tx: AppSqlClient, usage: AttemptUsage): Promise<void> {
  await tx.executeChecked(
    "INSERT INTO attempt_usage (workflow_run_id, node_run_id, attempt_number, provider_id, model_id, prompt_tokens, completion_tokens, total_tokens, recorded_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
    [
      usage.workflowRunId,
      usage.nodeRunId,
      usage.attemptNumber,
      usage.providerId,
      usage.modelId,
      usage.promptTokens,
      usage.completionTokens,
      usage.totalTokens,
      usage.recordedAt,
    ],
    1,
  );
}

async function runUpdate(tx: AppSqlClient, update: RunUpdate): Promise<void> {
  const set = setClauses(
    [
      ["status", update.status],
      ["started_at", update.startedAt],
      ["completed_at", update.completedAt],
      ["cancelled_at", update.cancelledAt],
      ["output_json", update.output === undefined ? undefined : jsonOrNull(update.output)],
      ["failure_code", update.failureCode],
      ["failure_message", update.failureMessage],
    ],
    2 + update.expectedStatuses.length,
  );
  await tx.executeChecked(
    `UPDATE workflow_runs SET ${set.sql} WHERE workflow_run_id = $1 AND status IN (${placeholders(update.expectedStatuses.length, 2)})`,
    [update.runId, ...update.expectedStatuses, ...set.values],
    1,
  );
}

/** The sequence is computed inside the insert, so two appends can never share a number. */
async function eventAppend(tx: AppSqlClient, event: NewRunEvent): Promise<void> {
  await tx.executeChecked(
    `INSERT INTO run_events (${EVENT_COLUMNS}) SELECT $1, $2, COALESCE(MAX(sequence), 0) + 1, $3, $4, $5, $6 FROM run_events WHERE workflow_run_id = $2`,
    [
      event.eventId,
      event.runId,
      event.eventType,
      event.nodeRunId,
      event.createdAt,
      JSON.stringify(event.metadata),
    ],
    1,
  );
}

async function cancellationSweeps(
  tx: AppSqlClient,
  runId: string,
  cancelledAt: string,
  cancelNodeStatuses: readonly NodeRunStatus[],
): Promise<void> {
  if (cancelNodeStatuses.length > 0) {
    await tx.execute(
      `UPDATE node_runs SET status = 'cancelled', completed_at = $1 WHERE workflow_run_id = $2 AND status IN (${placeholders(cancelNodeStatuses.length, 3)})`,
      [cancelledAt, runId, ...cancelNodeStatuses],
    );
  }
  await tx.execute(
    "UPDATE node_run_attempts SET status = 'cancelled', completed_at = $1 WHERE status = 'running' AND node_run_id IN (SELECT node_run_id FROM node_runs WHERE workflow_run_id = $2)",
    [cancelledAt, runId],
  );
  await tx.execute(
    "UPDATE approval_requests SET status = 'cancelled', decided_at = $1, comment = 'run_cancelled' WHERE workflow_run_id = $2 AND status = 'pending'",
    [cancelledAt, runId],
  );
}

async function appendAll(tx: AppSqlClient, events: readonly NewRunEvent[]): Promise<void> {
  for (const event of events) await eventAppend(tx, event);
}

export class SqliteTaskRepository {
  constructor(readonly db: AppSqlClient) {}

  // ---- reads ----

  async getRunByIdempotency(companyId: string, idempotencyKey: string) {
    const rows = await this.db.select(
      `SELECT ${RUN_COLUMNS} FROM workflow_runs WHERE company_id = $1 AND idempotency_key = $2 LIMIT 1`,
      [companyId, idempotencyKey],
    );
    return rows.length > 0 ? toRun(rows[0]) : null;
  }

  async getRun(runId: string): Promise<WorkflowRun | null> {
    const rows = await this.db.select(
      `SELECT ${RUN_COLUMNS} FROM workflow_runs WHERE workflow_run_id = $1 LIMIT 1`,
      [runId],
    );
    return rows.length > 0 ? toRun(rows[0]) : null;
  }

  /** Only the status: the rest of a started run never changes, so loops read it once. */
  async getRunStatus(runId: string): Promise<RunStatus | null> {
    const rows = await this.db.select<{ status: RunStatus }>(
      "SELECT status FROM workflow_runs WHERE workflow_run_id = $1 LIMIT 1",
      [runId],
    );
    return rows.length > 0 ? rows[0].status : null;
  }

  async listRuns(companyId: string): Promise<WorkflowRun[]> {
    const rows = await this.db.select(
      `SELECT ${RUN_COLUMNS} FROM workflow_runs WHERE company_id = $1 ORDER BY created_at DESC, rowid DESC`,
      [companyId],
    );
    return rows.map(toRun);
  }

  async listRecoverableRuns(): Promise<WorkflowRun[]> {
    const rows = await this.db.select(
      `SELECT ${RUN_COLUMNS} FROM workflow_runs WHERE status IN ('running', 'queued') ORDER BY created_at ASC, rowid ASC`,
    );
    return rows.map(toRun);
  }

  /** All node runs share the run's creation time; insertion order (the definition's) breaks it. */
  async getNodeRuns(runId: string): Promise<NodeRun[]> {
    const rows = await this.db.select(
      `SELECT ${NODE_COLUMNS} FROM node_runs WHERE workflow_run_id = $1 ORDER BY created_at ASC, rowid ASC`,
      [runId],
    );
    return rows.map(toNodeRun);
  }

  async getNodeRun(nodeRunId: string): Promise<NodeRun | null> {
    const rows = await this.db.select(
      `SELECT ${NODE_COLUMNS} FROM node_runs WHERE node_run_id = $1 LIMIT 1`,
      [nodeRunId],
    );
    return rows.length > 0 ? toNodeRun(rows[0]) : null;
  }

  async getEvents(runId: string): Promise<RunEvent[]> {
    const rows = await this.db.select(
      `SELECT ${EVENT_COLUMNS} FROM run_events WHERE workflow_run_id = $1 ORDER BY sequence ASC`,
      [runId],
    );
    return rows.map(toEvent);
  }

  async getPendingApprovals(companyId: string): Promise<ApprovalRequest[]> {
    const rows = await this.db.select(
      `SELECT ${APPROVAL_COLUMNS_OF_A} FROM approval_requests a JOIN workflow_runs r ON r.workflow_run_id = a.workflow_run_id WHERE a.status = 'pending' AND r.company_id = $1 AND r.status = 'waiting_approval' ORDER BY a.created_at ASC, a.rowid ASC`,
      [companyId],
    );
    return rows.map(toApproval);
  }

  async getApproval(approvalRequestId: string): Promise<ApprovalRequest | null> {
    const rows = await this.db.select(
      `SELECT ${APPROVAL_COLUMNS} FROM approval_requests WHERE approval_request_id = $1 LIMIT 1`,
      [approvalRequestId],
    );
    return rows.length > 0 ? toApproval(rows[0]) : null;
  }

  // ---- writes ----

  insertWorkOrderAndRunAtomic(args: InsertWorkOrderAndRun): Promise<void> {
    const { workOrder: order, run, nodeRuns, createdEvent } = args;
    return this.db.runInTransaction(async (tx) => {
      await tx.executeChecked(
        "INSERT INTO work_orders (work_order_id, company_id, instruction, workflow_id, workflow_version_id, workflow_run_id, requested_by, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
        [
          order.workOrderId,
          order.companyId,
          order.instruction,
          order.workflowId,
          order.workflowVersionId,
          order.workflowRunId,
          order.requestedBy,
          order.createdAt,
        ],
        1,
      );
      await tx.executeChecked(
        `INSERT INTO workflow_runs (${RUN_COLUMNS}) VALUES (${placeholders(18)})`,
        [
          run.workflowRunId,
          run.companyId,
          run.workflowId,
          run.workflowVersionId,
          run.workOrderId,
          run.status,
          run.requestedBy,
          run.instruction,
          JSON.stringify(run.input),
          jsonOrNull(run.output),
          JSON.stringify(run.executionSnapshot),
          run.idempotencyKey,
          run.createdAt,
          run.startedAt,
          run.completedAt,
          run.cancelledAt,
          run.failureCode,
          run.failureMessage,
        ],
        1,
      );
      for (const node of nodeRuns) {
        await tx.executeChecked(
          `INSERT INTO node_runs (${NODE_COLUMNS}) VALUES (${placeholders(15)})`,
          [
            node.nodeRunId,
            node.workflowRunId,
            node.nodeId,
            node.nodeType,
            node.agentId,
            node.agentVersionId,
            node.status,
            jsonOrNull(node.input),
            jsonOrNull(node.output),
            node.attemptCount,
            node.createdAt,
            node.startedAt,
            node.completedAt,
            node.failureCode,
            node.failureMessage,
          ],
          1,
        );
      }
      await eventAppend(tx, {
        eventId: createdEvent.eventId,
        runId: run.workflowRunId,
        eventType: "RUN_CREATED",
        nodeRunId: null,
        createdAt: createdEvent.createdAt,
        metadata: createdEvent.metadata,
      });
    });
  }

  claimNode(claim: NodeClaim): Promise<void> {
    return this.db.runInTransaction((tx) => nodeClaim(tx, claim));
  }

  claimNodeWithEventsAtomic(args: { claim: NodeClaim; events: NewRunEvent[] }): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await nodeClaim(tx, args.claim);
      await appendAll(tx, args.events);
    });
  }

  claimAgentNodeAtomic(args: ClaimAgentNode): Promise<void> {
    return this.db.runInTransaction((tx) => agentClaim(tx, args));
  }

  updateRunStatus(update: RunUpdate): Promise<void> {
    return this.db.runInTransaction((tx) => runUpdate(tx, update));
  }

  updateRunWithEventsAtomic(args: { run: RunUpdate; events: NewRunEvent[] }): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await runUpdate(tx, args.run);
      await appendAll(tx, args.events);
    });
  }

  enterApprovalAtomic(args: EnterApproval): Promise<void> {
    return this.db.runInTransaction((tx) => approvalEntry(tx, args));
  }

  completeApprovalAtomic(args: CompleteApproval): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await decideApproval(tx, args.approvalRequestId, args.decision, args.decidedAt, args.comment);
      await nodeCommit(tx, {
        nodeRunId: args.nodeRunId,
        expectedStatus: args.nodeExpectedStatus,
        status: args.nodeStatus,
        output: args.nodeOutput,
        completedAt: args.nodeCompletedAt,
        failureCode: args.nodeFailureCode ?? null,
        failureMessage: args.nodeFailureMessage ?? null,
      });
      await runUpdate(tx, {
        runId: args.runId,
        expectedStatuses: args.runExpectedStatuses,
        status: args.runStatus,
      });
      await appendAll(tx, args.events);
    });
  }

  rejectApprovalAndCancelAtomic(args: RejectApprovalAndCancel): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await decideApproval(tx, args.approvalRequestId, "rejected", args.decidedAt, args.comment);
      await nodeCommit(tx, {
        nodeRunId: args.nodeRunId,
        expectedStatus: args.nodeExpectedStatus,
        status: "failed",
        output: args.nodeOutput,
        completedAt: args.decidedAt,
        failureCode: args.nodeFailureCode,
        failureMessage: args.nodeFailureMessage,
      });
      await runUpdate(tx, {
        runId: args.runId,
        expectedStatuses: args.runExpectedStatuses,
        status: "cancelled",
        cancelledAt: args.cancelledAt,
        completedAt: args.cancelledAt,
        failureCode: args.failureCode,
        failureMessage: args.failureMessage,
      });
      await cancellationSweeps(tx, args.runId, args.cancelledAt, args.cancelNodeStatuses);
      await appendAll(tx, args.events);
    });
  }

  cancelRunAtomic(args: CancelRun): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await runUpdate(tx, {
        runId: args.runId,
        expectedStatuses: args.expectedStatuses,
        status: "cancelled",
        cancelledAt: args.cancelledAt,
        completedAt: args.cancelledAt,
      });
      await cancellationSweeps(tx, args.runId, args.cancelledAt, args.cancelNodeStatuses);
      await eventAppend(tx, args.event);
    });
  }

  /** Records an attempt's provider usage on its own, for an attempt already settled. */
  recordUsage(usage: AttemptUsage): Promise<void> {
    return this.db.runInTransaction((tx) => usageInsert(tx, usage));
  }

  /** With `usage`, the attempt's provider usage is recorded in the same batch. */
  updateAttempt(update: AttemptUpdate, usage?: AttemptUsage): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await attemptUpdate(tx, update);
      if (usage) await usageInsert(tx, usage);
    });
  }

  commitNodeAndMaybeRunAtomic(args: NodeOutcome): Promise<void> {
    return this.db.runInTransaction((tx) => nodeOutcome(tx, args));
  }

  /**
   * Marks every run left `queued` or `running` by an earlier page as `interrupted`, with its
   * running node runs and attempts; one batch per run. A failing batch stops the recovery there.
   */
  async markInterruptedRecovery(args: {
    interruptedAt: string;
    eventFactory: (runId: string) => NewRunEvent;
  }): Promise<RecoveryResult> {
    const result: RecoveryResult = { runIds: [], nodeRunIds: [] };
    for (const run of await this.listRecoverableRuns()) {
      const running = (await this.getNodeRuns(run.workflowRunId)).filter(
        (node) => node.status === "running",
      );
      await this.db.runInTransaction(async (tx) => {
        for (const node of running) {
          await interruptNode(tx, node.nodeRunId, "running", args.interruptedAt);
        }
        await runUpdate(tx, {
          runId: run.workflowRunId,
          expectedStatuses: ["queued", "running"],
          status: "interrupted",
        });
        await eventAppend(tx, args.eventFactory(run.workflowRunId));
      });
      result.runIds.push(run.workflowRunId);
      result.nodeRunIds.push(...running.map((node) => node.nodeRunId));
    }
    // A crash of processing can fail a run around a node still running or ready, and an earlier
    // page can leave a running one in a run already interrupted. Only failed or interrupted nodes
    // can be retried, and a resume takes only interrupted ones on, so such a run would be stuck.
    const stranded = await this.db.select<{
      node_run_id: string;
      workflow_run_id: string;
      status: "running" | "ready";
    }>(
      `SELECT n.node_run_id, n.workflow_run_id, n.status FROM node_runs n JOIN workflow_runs r ON r.workflow_run_id = n.workflow_run_id
       WHERE (n.status = 'running' AND r.status IN ('failed', 'interrupted')) OR (n.status = 'ready' AND r.status = 'failed')
       ORDER BY r.created_at ASC, r.rowid ASC, n.rowid ASC`,
    );
    const byRun = new Map<string, typeof stranded>();
    for (const row of stranded) {
      byRun.set(row.workflow_run_id, [...(byRun.get(row.workflow_run_id) ?? []), row]);
    }
    for (const rows of byRun.values()) {
      await this.db.runInTransaction(async (tx) => {
        for (const row of rows) {
          await interruptNode(tx, row.node_run_id, row.status, args.interruptedAt);
        }
      });
      result.nodeRunIds.push(...rows.map((row) => row.node_run_id));
    }
    return result;
  }
}

async function interruptNode(
  tx: AppSqlClient,
  nodeRunId: string,
  from: "running" | "ready",
  interruptedAt: string,
) {
  await tx.executeChecked(
    "UPDATE node_runs SET status = 'interrupted' WHERE node_run_id = $1 AND status = $2",
    [nodeRunId, from],
    1,
  );
  await tx.execute(
    "UPDATE node_run_attempts SET status = 'interrupted', completed_at = $1 WHERE node_run_id = $2 AND status = 'running'",
    [interruptedAt, nodeRunId],
  );
}

async function decideApproval(
  tx: AppSqlClient,
  approvalRequestId: string,
  decision: "approved" | "rejected",
  decidedAt: string,
  comment: string | null,
): Promise<void> {
  await tx.executeChecked(
    "UPDATE approval_requests SET status = $1, decided_at = $2, comment = $3 WHERE approval_request_id = $4 AND status = 'pending'",
    [decision, decidedAt, comment, approvalRequestId],
    1,
  );
}

async function agentClaim(tx: AppSqlClient, args: ClaimAgentNode): Promise<void> {
  const { attempt } = args;
  const guard = runGuard(args, 5);
  await tx.executeChecked(
    `UPDATE node_runs SET status = 'running', started_at = $1, attempt_count = $2 WHERE node_run_id = $3 AND status = $4${guard.sql}`,
    [args.startedAt, args.attemptCount, args.nodeRunId, args.expectedStatus, ...guard.values],
    1,
  );
  await tx.executeChecked(
    "INSERT INTO node_run_attempts (attempt_id, node_run_id, attempt_number, status, started_at, completed_at, error_code, error_message) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
    [
      attempt.attemptId,
      attempt.nodeRunId,
      attempt.attemptNumber,
      attempt.status,
      attempt.startedAt,
      attempt.completedAt,
      attempt.errorCode,
      attempt.errorMessage,
    ],
    1,
  );
  await eventAppend(tx, args.event);
}

async function approvalEntry(tx: AppSqlClient, args: EnterApproval): Promise<void> {
  const { approval } = args;
  await tx.executeChecked(
    "UPDATE node_runs SET status = 'waiting_approval', started_at = $1, input_json = $2 WHERE node_run_id = $3 AND status = $4",
    [args.startedAt, JSON.stringify(args.nodeInput), args.nodeRunId, args.expectedStatus],
    1,
  );
  await tx.executeChecked(
    `INSERT INTO approval_requests (${APPROVAL_COLUMNS}) VALUES (${placeholders(10)})`,
    [
      approval.approvalRequestId,
      approval.workflowRunId,
      approval.nodeRunId,
      approval.title,
      approval.description,
      JSON.stringify(approval.payload),
      approval.status,
      approval.createdAt,
      approval.decidedAt,
      approval.comment,
    ],
    1,
  );
  await runUpdate(tx, {
    runId: args.runId,
    expectedStatuses: args.runExpectedStatuses,
    status: "waiting_approval",
  });
  await appendAll(tx, args.events);
}

async function nodeOutcome(tx: AppSqlClient, args: NodeOutcome): Promise<void> {
  if (args.opening) {
    await runUpdate(tx, args.opening.run);
    await appendAll(tx, args.opening.events);
  }
  if (args.claim) await nodeClaim(tx, args.claim);
  await nodeCommit(tx, args.node);
  if (args.usage) await usageInsert(tx, args.usage);
  if (args.run) await runUpdate(tx, args.run);
  await appendAll(tx, args.events);
  for (const promotion of args.promotions ?? []) {
    await nodeClaim(tx, promotion.claim);
    await eventAppend(tx, promotion.event);
  }
  const next = args.next;
  if (next?.kind === "agent") await agentClaim(tx, next.claim);
  else if (next?.kind === "approval") await approvalEntry(tx, next.entry);
  else if (next) await nodeOutcome(tx, next.outcome);
}
