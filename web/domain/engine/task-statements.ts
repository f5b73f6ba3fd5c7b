// The statements of the run store's batches, each run inside the transaction it is given.
// Every status move names the status it expects and must touch exactly one row.
import type { AppSqlClient } from "../shared";
import type { AttemptUsage, NewRunEvent, NodeRunStatus } from "./records";
import {
  EVENT_COLUMNS,
  APPROVAL_COLUMNS,
  NODE_COLUMNS,
  RUN_COLUMNS,
  jsonOrNull,
} from "./task-rows";
import type {
  AttemptUpdate,
  ClaimAgentNode,
  EnterApproval,
  InsertWorkOrderAndRun,
  NodeClaim,
  NodeCommit,
  NodeOutcome,
  PredecessorGuarded,
  RunGuarded,
  RunUpdate,
} from "./task-write-records";

/** `$1, $2, …` from `first` on, one per value. */
export function placeholders(count: number, first = 1): string {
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

/**
 * The conditions a guarded node write adds to its WHERE, numbered from `$first`: its run in one
 * of the statuses given, and each node run named still in the status it was judged on.
 */
function nodeWriteGuard(
  guarded: RunGuarded & PredecessorGuarded,
  first: number,
): { sql: string; values: string[] } {
  const statuses = guarded.whileRunIn ?? [];
  const judged = guarded.whileNodesIn ?? [];
  const runSql = !guarded.whileRunIn
    ? ""
    : ` AND EXISTS (SELECT 1 FROM workflow_runs r WHERE r.workflow_run_id = node_runs.workflow_run_id AND r.status IN (${placeholders(statuses.length, first)}))`;
  const nodesFirst = first + statuses.length;
  const nodesSql = judged
    .map(
      (_, index) =>
        ` AND EXISTS (SELECT 1 FROM node_runs p WHERE p.node_run_id = $${nodesFirst + 2 * index} AND p.status = $${nodesFirst + 2 * index + 1})`,
    )
    .join("");
  return {
    sql: runSql + nodesSql,
    values: [...statuses, ...judged.flatMap(({ nodeRunId, status }) => [nodeRunId, status])],
  };
}

export async function nodeClaim(tx: AppSqlClient, claim: NodeClaim): Promise<void> {
  const guard = nodeWriteGuard(claim, 5);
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

export async function nodeCommit(tx: AppSqlClient, commit: NodeCommit): Promise<void> {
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
  const guard = nodeWriteGuard(commit, 3 + set.values.length);
  await tx.executeChecked(
    `UPDATE node_runs SET ${set.sql} WHERE node_run_id = $1 AND status = $2${guard.sql}`,
    [commit.nodeRunId, commit.expectedStatus, ...set.values, ...guard.values],
    1,
  );
  if (commit.attempt) await attemptUpdate(tx, { ...commit.attempt, expectedStatus: "running" });
}

export async function attemptUpdate(tx: AppSqlClient, update: AttemptUpdate): Promise<void> {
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

export async function usageInsert(tx: AppSqlClient, usage: AttemptUsage): Promise<void> {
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

export async function runUpdate(tx: AppSqlClient, update: RunUpdate): Promise<void> {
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
export async function eventAppend(tx: AppSqlClient, event: NewRunEvent): Promise<void> {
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

export async function cancellationSweeps(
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

export async function appendAll(tx: AppSqlClient, events: readonly NewRunEvent[]): Promise<void> {
  for (const event of events) await eventAppend(tx, event);
}

export async function interruptNode(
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

export async function decideApproval(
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

export async function agentClaim(tx: AppSqlClient, args: ClaimAgentNode): Promise<void> {
  const { attempt } = args;
  const guard = nodeWriteGuard(args, 5);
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

export async function approvalEntry(tx: AppSqlClient, args: EnterApproval): Promise<void> {
  const { approval } = args;
  const guard = nodeWriteGuard(args, 5);
  await tx.executeChecked(
    `UPDATE node_runs SET status = 'waiting_approval', started_at = $1, input_json = $2 WHERE node_run_id = $3 AND status = $4${guard.sql}`,
    [
      args.startedAt,
      JSON.stringify(args.nodeInput),
      args.nodeRunId,
      args.expectedStatus,
      ...guard.values,
    ],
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

export async function nodeOutcome(tx: AppSqlClient, args: NodeOutcome): Promise<void> {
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

/** The work order, the run, its node runs and `RUN_CREATED`. */
export async function workOrderAndRunInsert(
  tx: AppSqlClient,
  args: InsertWorkOrderAndRun,
): Promise<void> {
  const { workOrder: order, run, nodeRuns, createdEvent } = args;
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
}
