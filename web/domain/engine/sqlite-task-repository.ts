// Maps the task engine's tables. Every operation that changes more than one row is one batch;
// every status move is guarded by the status the caller read and must touch exactly one row,
// so a step that lost a race rolls its whole batch back instead of overwriting newer state.
import type { AppSqlClient } from "../shared";
import type {
  ApprovalRequest,
  AttemptUsage,
  NewRunEvent,
  NodeRun,
  RunEvent,
  RunStatus,
  WorkflowRun,
} from "./records";
import {
  APPROVAL_COLUMNS,
  APPROVAL_COLUMNS_OF_A,
  EVENT_COLUMNS,
  NODE_COLUMNS,
  RUN_COLUMNS,
  toApproval,
  toEvent,
  toNodeRun,
  toRun,
} from "./task-rows";
import {
  agentClaim,
  appendAll,
  approvalEntry,
  attemptUpdate,
  cancellationSweeps,
  decideApproval,
  eventAppend,
  interruptNode,
  nodeClaim,
  nodeCommit,
  nodeOutcome,
  runUpdate,
  usageInsert,
  workOrderAndRunInsert,
} from "./task-statements";
import type {
  AttemptUpdate,
  CancelRun,
  ClaimAgentNode,
  CompleteApproval,
  EnterApproval,
  InsertWorkOrderAndRun,
  NodeClaim,
  NodeOutcome,
  RecoveryResult,
  RejectApprovalAndCancel,
  RunUpdate,
} from "./task-write-records";

export type * from "./task-write-records";

/** Statements a caller records into the batch that stores a new run. */
export type RecordWithRun = (tx: AppSqlClient, run: WorkflowRun) => Promise<unknown>;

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

  /** With `alsoRecord`, the caller's own statements are stored with the run or not at all. */
  insertWorkOrderAndRunAtomic(
    args: InsertWorkOrderAndRun,
    alsoRecord?: RecordWithRun,
  ): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await workOrderAndRunInsert(tx, args);
      await alsoRecord?.(tx, args.run);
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
