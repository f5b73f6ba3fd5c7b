// The task engine: starts runs, processes them, and carries out what the owner does to a run
// afterwards (approve, reject, cancel, resume, retry). Each owner operation checks the state it
// reads first, then makes its change in one guarded batch; a lost race there is an error.
import { approvalOutputSchema } from "../workflows";
import { nowIso, trimText } from "../shared";
import type { AgentExecutor } from "./agent-executor";
import { isSchemaRefusalCode, TaskEngineError } from "./engine-errors";
import { unlessLostRace } from "./lost-race";
import type { PersistenceFailureListener } from "./persistence-failures";
import {
  isTerminalRunStatus,
  OPEN_RUN_STATUSES,
  type ApprovalRequest,
  type JsonObject,
  type NodeRun,
  type NodeRunStatus,
  type RunEvent,
  type WorkflowRun,
} from "./records";
import { newRunEvent } from "./run-events";
import { RunProcessor } from "./run-processor";
import {
  createWorkOrderAndStartRun,
  type RunStartDependencies,
  type WorkOrderRequest,
} from "./run-start";
import { validateAgainstSchema } from "./schema-validator";
import type { RecordWithRun, SqliteTaskRepository } from "./sqlite-task-repository";

const SCHEMA_REFUSAL_RETRY_TEXT =
  "この工程は入力か出力の形に使えない指定があるため、やり直しても同じところで止まります。AI社員の画面で形を直した版を作り、仕事手順をその版に合わせてから、新しく依頼してください。";

export interface TaskEngineOptions {
  /** Agent attempts per node run, clamped to 1..3; 3 when absent. */
  maxAttempts?: number;
  /** Time limit of one agent attempt; the executor's own, else 30 000 ms, when absent. */
  timeoutMs?: number;
  onPersistenceFailure?: PersistenceFailureListener;
}

export const DEFAULT_MAX_ATTEMPTS = 3;
export const DEFAULT_TIMEOUT_MS = 30_000;

const CANCEL_NODE_STATUSES: readonly NodeRunStatus[] = [
  "pending",
  "ready",
  "running",
  "waiting_approval",
  "interrupted",
];
const REJECT_CANCEL_NODE_STATUSES: readonly NodeRunStatus[] = [
  "pending",
  "ready",
  "waiting_approval",
  "interrupted",
];

export class TaskEngine {
  private readonly processor: RunProcessor;
  private readonly attemptLimit: number;
  private readonly deps: RunStartDependencies;

  constructor(
    private readonly store: SqliteTaskRepository,
    workflows: RunStartDependencies["workflows"],
    agents: RunStartDependencies["agents"],
    companies: RunStartDependencies["companies"],
    readonly executor: AgentExecutor,
    options: TaskEngineOptions = {},
  ) {
    this.attemptLimit = Math.min(3, Math.max(1, options.maxAttempts ?? DEFAULT_MAX_ATTEMPTS));
    this.deps = { store, workflows, agents, companies };
    this.processor = new RunProcessor(
      store,
      executor,
      {
        attemptLimit: this.attemptLimit,
        timeoutMs: options.timeoutMs ?? executor.attemptTimeoutMs ?? DEFAULT_TIMEOUT_MS,
      },
      options.onPersistenceFailure,
    );
  }

  /** `alsoRecord` lets a caller store its own rows with the new run, before any paid work. */
  createWorkOrderAndStartRun(
    request: WorkOrderRequest,
    alsoRecord?: RecordWithRun,
  ): Promise<WorkflowRun> {
    return createWorkOrderAndStartRun(
      this.deps,
      request,
      (run, nodeRuns) => this.processRun(run.workflowRunId, run, nodeRuns),
      alsoRecord,
    );
  }

  /**
   * Processes until the run stops and gives it as it then stands, or null when another loop has
   * it; a caller holding the started run (and its node runs as stored) passes it, so it is not
   * read again. An error still reaches the caller, but only after the run has been failed as
   * crashed: a failed write never leaves a run `running` behind it.
   */
  processRun(
    runId: string,
    known?: WorkflowRun,
    knownNodeRuns?: readonly NodeRun[],
  ): Promise<WorkflowRun | null> {
    return this.processor.processRunSettlingCrash(runId, known, knownNodeRuns);
  }

  /** Starts processing without waiting; the promise settles when it stops and never rejects. */
  scheduleProcessRun(runId: string): Promise<void> {
    return this.processor.scheduleProcessRun(runId);
  }

  /** Whether this engine is processing the run now, so pushing it on would add no work. */
  isProcessing(runId: string): boolean {
    return this.processor.isProcessing(runId);
  }

  recoverInterruptedOnStartup() {
    return this.processor.recoverInterruptedOnStartup();
  }

  // ---- reads ----

  getRun(runId: string): Promise<WorkflowRun | null> {
    return this.store.getRun(runId);
  }

  listRuns(companyId: string): Promise<WorkflowRun[]> {
    return this.store.listRuns(companyId);
  }

  getNodeRuns(runId: string): Promise<NodeRun[]> {
    return this.store.getNodeRuns(runId);
  }

  getEvents(runId: string): Promise<RunEvent[]> {
    return this.store.getEvents(runId);
  }

  getPendingApprovals(companyId: string): Promise<ApprovalRequest[]> {
    return this.store.getPendingApprovals(companyId);
  }

  // ---- approvals ----

  /** Completes the approval node and lets the run go on in the background. */
  async approve(approvalRequestId: string, comment?: string | null): Promise<WorkflowRun> {
    const decision = await this.readDecision(approvalRequestId, comment);
    const { approval, nodeRun, runId, now } = decision;
    const output: JsonObject = {
      payload: decision.payload,
      approved: true,
      comment: decision.comment ?? "",
    };
    validateAgainstSchema(output, approvalOutputSchema, "human_approval.output");
    await this.store.completeApprovalAtomic({
      approvalRequestId,
      decision: "approved",
      decidedAt: now,
      comment: decision.comment,
      nodeRunId: nodeRun.nodeRunId,
      nodeExpectedStatus: "waiting_approval",
      nodeStatus: "completed",
      nodeOutput: output,
      nodeCompletedAt: now,
      runId,
      runExpectedStatuses: ["waiting_approval"],
      runStatus: "running",
      events: [
        newRunEvent(runId, "APPROVAL_APPROVED", nodeRun.nodeRunId, {
          approvalRequestId: approval.approvalRequestId,
        }),
        newRunEvent(runId, "NODE_COMPLETED", nodeRun.nodeRunId),
      ],
    });
    void this.scheduleProcessRun(runId);
    return this.requireRun(runId);
  }

  /** A rejection ends the whole run as cancelled; it cannot be retried. */
  async reject(approvalRequestId: string, comment?: string | null): Promise<WorkflowRun> {
    const decision = await this.readDecision(approvalRequestId, comment);
    const { nodeRun, runId, now } = decision;
    const failureMessage = decision.comment ?? "Approval rejected";
    await this.store.rejectApprovalAndCancelAtomic({
      approvalRequestId,
      decidedAt: now,
      comment: decision.comment,
      nodeRunId: nodeRun.nodeRunId,
      nodeExpectedStatus: "waiting_approval",
      nodeOutput: { payload: decision.payload, approved: false, comment: decision.comment ?? "" },
      nodeFailureCode: "approval_rejected",
      nodeFailureMessage: failureMessage,
      runId,
      runExpectedStatuses: ["waiting_approval", "running"],
      cancelledAt: now,
      cancelNodeStatuses: REJECT_CANCEL_NODE_STATUSES,
      failureCode: "approval_rejected",
      failureMessage,
      events: [
        newRunEvent(runId, "APPROVAL_REJECTED", nodeRun.nodeRunId, { approvalRequestId }),
        newRunEvent(runId, "NODE_FAILED", nodeRun.nodeRunId, { code: "approval_rejected" }),
        newRunEvent(runId, "RUN_CANCELLED", null, { code: "approval_rejected" }),
      ],
    });
    this.processor.abortRun(runId);
    return this.requireRun(runId);
  }

  private async readDecision(approvalRequestId: string, comment: string | null | undefined) {
    const approval = await this.store.getApproval(approvalRequestId);
    if (!approval) throw new TaskEngineError("Approval not found", "approval_not_found");
    if (approval.status !== "pending") {
      throw new TaskEngineError("Approval already decided", "approval_not_pending");
    }
    const runId = approval.workflowRunId;
    const run = await this.store.getRun(runId);
    if (!run) throw new TaskEngineError("Run not found", "run_not_found");
    if (run.status !== "waiting_approval") {
      throw new TaskEngineError("Run is not waiting for approval", "run_not_waiting_approval");
    }
    const nodeRun = await this.store.getNodeRun(approval.nodeRunId);
    if (!nodeRun || nodeRun.status !== "waiting_approval") {
      throw new TaskEngineError("Node is not waiting for approval", "node_not_waiting");
    }
    const reviewed = nodeRun.input?.payload;
    return {
      approval,
      nodeRun,
      runId,
      now: nowIso(),
      payload: reviewed === undefined || reviewed === null ? approval.payload : reviewed,
      comment: typeof comment === "string" && trimText(comment) !== "" ? trimText(comment) : null,
    };
  }

  // ---- cancel, continue, resume, retry ----

  /** Cancels the run and stops an agent call of it that is in flight. */
  async cancel(runId: string): Promise<WorkflowRun> {
    const run = await this.store.getRun(runId);
    if (!run) throw new TaskEngineError("Run not found", "run_not_found");
    if (!OPEN_RUN_STATUSES.includes(run.status)) {
      throw new TaskEngineError(`Cannot cancel run in status ${run.status}`, "not_cancelable");
    }
    await this.store.cancelRunAtomic({
      runId,
      expectedStatuses: OPEN_RUN_STATUSES,
      cancelledAt: nowIso(),
      cancelNodeStatuses: CANCEL_NODE_STATUSES,
      event: newRunEvent(runId, "RUN_CANCELLED"),
    });
    this.processor.abortRun(runId);
    return this.requireRun(runId);
  }

  /** Pushes a stalled run on: resumes an interrupted one, processes a queued or running one. */
  async continueProcessing(runId: string): Promise<WorkflowRun> {
    const run = await this.store.getRun(runId);
    if (!run) throw new TaskEngineError("Run not found", "run_not_found");
    if (isTerminalRunStatus(run.status)) {
      throw new TaskEngineError("Terminal runs cannot continue", "run_terminal");
    }
    if (run.status === "waiting_approval" || run.status === "waiting_input") {
      throw new TaskEngineError("Run is waiting for human input", "waiting_human");
    }
    if (run.status === "interrupted") return this.resume(runId);
    await this.processRun(runId);
    return this.requireRun(runId);
  }

  /** Picks up a run abandoned by a closed page; agent nodes go on with their next attempt. */
  async resume(runId: string): Promise<WorkflowRun> {
    const run = await this.store.getRun(runId);
    if (!run) throw new TaskEngineError("Run not found", "run_not_found");
    if (run.status !== "interrupted") {
      throw new TaskEngineError("Only interrupted runs can be resumed", "not_interrupted");
    }
    for (const node of await this.store.getNodeRuns(runId)) {
      if (node.status !== "interrupted") continue;
      await unlessLostRace(() =>
        this.store.claimNodeWithEventsAtomic({
          claim: { nodeRunId: node.nodeRunId, expectedStatus: "interrupted", nextStatus: "ready" },
          events: [newRunEvent(runId, "NODE_READY", node.nodeRunId)],
        }),
      );
    }
    await this.store.updateRunWithEventsAtomic({
      run: {
        runId,
        expectedStatuses: ["interrupted"],
        status: "running",
        startedAt: run.startedAt ?? nowIso(),
      },
      events: [newRunEvent(runId, "RUN_RESUMED")],
    });
    void this.scheduleProcessRun(runId);
    return this.requireRun(runId);
  }

  /** Makes a failed or interrupted node ready again, reopening the run when it had stopped. */
  async retryNode(runId: string, nodeId: string): Promise<WorkflowRun> {
    const run = await this.store.getRun(runId);
    if (!run) throw new TaskEngineError("Run not found", "run_not_found");
    if (run.status === "cancelled") {
      throw new TaskEngineError("Cannot retry on cancelled run", "run_cancelled");
    }
    if (run.status === "completed") {
      throw new TaskEngineError("Cannot retry node on completed run", "run_terminal");
    }
    const node = (await this.store.getNodeRuns(runId)).find((n) => n.nodeId === nodeId);
    if (!node) throw new TaskEngineError("Node not found", "node_not_found");
    if (node.status !== "failed" && node.status !== "interrupted") {
      throw new TaskEngineError(
        "Only failed/interrupted nodes can be retried",
        "node_not_retryable",
      );
    }
    if (node.attemptCount >= this.attemptLimit) {
      throw new TaskEngineError("Max attempts exceeded", "max_attempts_exceeded");
    }
    // The run's pinned schemas never change, so another try would be refused the same way.
    if (isSchemaRefusalCode(node.failureCode)) {
      throw new TaskEngineError(SCHEMA_REFUSAL_RETRY_TEXT, "schema_refusal_not_retryable");
    }
    const reopen =
      run.status === "failed" || run.status === "interrupted" || run.status === "waiting_input";
    const reason = { reason: "manual_retry" };
    await this.store.commitNodeAndMaybeRunAtomic({
      node: {
        nodeRunId: node.nodeRunId,
        expectedStatus: node.status,
        status: "ready",
        input: null,
        output: null,
        completedAt: null,
        failureCode: null,
        failureMessage: null,
      },
      run: reopen
        ? {
            runId,
            expectedStatuses: [run.status],
            status: "running",
            completedAt: null,
            failureCode: null,
            failureMessage: null,
          }
        : undefined,
      events: [
        newRunEvent(runId, "NODE_READY", node.nodeRunId, reason),
        ...(reopen ? [newRunEvent(runId, "RUN_RESUMED", null, reason)] : []),
      ],
    });
    void this.scheduleProcessRun(runId);
    return this.requireRun(runId);
  }

  private async requireRun(runId: string): Promise<WorkflowRun> {
    const run = await this.store.getRun(runId);
    if (!run) throw new TaskEngineError("Run not found", "run_not_found");
    return run;
  }
}
