// Processing of one run: walks its node runs in dependency order and executes the ready ones one
// at a time. Every transition is one guarded batch moving rows from the status last read, so the
// database always holds a consistent picture whatever happens to the page.
import {
  approvalInputSchema,
  normalizeWorkflowDefinition,
  resolveNodeSchemas,
  type AgentNode,
  type HumanApprovalNode,
} from "../workflows";
import { newEngineId, nowIso } from "../shared";
import { runExecutorWithTimeout, type AgentExecutor } from "./agent-executor";
import type { WorkflowDefinition } from "./definitions";
import { MappingRuntimeError, schemaRefusalText, ValidationRuntimeError } from "./engine-errors";
import { isLostRace, unlessLostRace } from "./lost-race";
import { buildNodeInput, isNodeReady, resolveOutputKey } from "./node-input";
import {
  notifyPersistenceFailure,
  type PersistenceFailure,
  type PersistenceFailureListener,
} from "./persistence-failures";
import {
  isTerminalRunStatus,
  OPEN_RUN_STATUSES,
  type AttemptStatus,
  type AttemptUsage,
  type JsonObject,
  type NodeRun,
  type NodeRunAttempt,
  type NodeRunStatus,
  type RunStatus,
  type WorkflowRun,
} from "./records";
import { newRunEvent } from "./run-events";
import { schemaRefusal, validateAgainstSchema } from "./schema-validator";
import type { SqliteTaskRepository } from "./sqlite-task-repository";

/** Rounds of one processing call; an inconsistent run can never spin for ever. */
export const MAX_ROUNDS = 500;

export interface ProcessingLimits {
  attemptLimit: number;
  timeoutMs: number;
}

type FailurePolicy = "stop" | "continue_with_flag";

function failurePolicyOf(run: WorkflowRun): FailurePolicy {
  const policy = run.executionSnapshot.failurePolicy as unknown;
  return typeof policy === "object" &&
    policy !== null &&
    (policy as { onNodeFailure?: unknown }).onNodeFailure === "continue_with_flag"
    ? "continue_with_flag"
    : "stop";
}

const OUTPUT_STORE_FAILED_TEXT =
  "AIの返答を保存できませんでした。返答が大きすぎた可能性があります。「AIをつなぐ」で一度に書く長さの上限を下げるか、依頼を短くして、もう一度実行してください。";

function agentSchemaRefusalText(
  error: ValidationRuntimeError,
  agentName: string,
  which: "入力" | "出力",
): string {
  return schemaRefusalText(
    error,
    `AI社員「${agentName}」の${which}の形`,
    "AI社員の画面で直した版を作り、仕事手順をその版に合わせてから、もう一度依頼してください。",
  );
}

const RETRY_ADVICE =
  "もう一度実行すると直ることがあります。続くときは、依頼文で書いてほしい内容をはっきり伝えてください。";

/** The owner's words for an agent output its schema refuses, naming the key at fault. */
function outputViolationText(error: unknown): string {
  const violation = error instanceof ValidationRuntimeError ? error.violation : undefined;
  if (violation?.keyword === "required") {
    const where = violation.path === "" ? "" : `の「${violation.path}」`;
    return `AIの返答${where}に、出力の形で必ず入る「${violation.missingProperty}」がありませんでした。${RETRY_ADVICE}`;
  }
  const where = violation?.path ? `の「${violation.path}」` : "";
  return `AIの返答${where}が、AI社員の出力の形に合っていませんでした。${RETRY_ADVICE}`;
}

function missingKeyText(key: string): string {
  return `AIの返答に、次の工程で使う「${key}」がありませんでした。${RETRY_ADVICE}`;
}

/** The first key an outgoing edge maps that the output lacks (aliases included), or null. */
function missingMappedKey(
  definition: WorkflowDefinition,
  nodeId: string,
  output: JsonObject,
): string | null {
  for (const edge of definition.edges) {
    if (edge.fromNodeId !== nodeId) continue;
    const missing = edge.mapping.find(({ fromKey }) => !resolveOutputKey(output, fromKey));
    if (missing) return missing.fromKey;
  }
  return null;
}

/** Gone from processing's hands: finished, or waiting for the owner. */
const stopsProcessing = (status: RunStatus) =>
  isTerminalRunStatus(status) || status === "waiting_approval" || status === "waiting_input";

/** The code a node failure records: the engine's own for mapping and schema refusals. */
function failureOf(error: unknown, fallbackCode: string): { code: string; message: string } {
  if (error instanceof MappingRuntimeError || error instanceof ValidationRuntimeError) {
    return { code: error.code, message: error.message };
  }
  return { code: fallbackCode, message: error instanceof Error ? error.message : String(error) };
}

export class RunProcessor {
  private readonly processing = new Set<string>();
  /** Runs whose work moved on while their loop was finishing: the loop makes one more pass. */
  private readonly wakeUps = new Set<string>();
  private readonly cancellations = new Map<string, AbortController>();

  constructor(
    private readonly store: SqliteTaskRepository,
    private readonly executor: AgentExecutor,
    private readonly limits: ProcessingLimits,
    private readonly onPersistenceFailure?: PersistenceFailureListener,
  ) {}

  getRunAbortController(runId: string): AbortController {
    let controller = this.cancellations.get(runId);
    if (!controller) {
      controller = new AbortController();
      this.cancellations.set(runId, controller);
    }
    return controller;
  }

  clearRunAbortController(runId: string): void {
    this.cancellations.delete(runId);
  }

  /** Stops an agent call of the run that is in flight, then forgets the run's source. */
  abortRun(runId: string): void {
    this.cancellations.get(runId)?.abort();
    this.clearRunAbortController(runId);
  }

  /**
   * Processes the run until it stops. One loop per run: a call that finds the run busy returns
   * at once, but first asks that loop for another pass, so work that arrived while the loop was
   * finishing (an approval, a resume, a retry) is never left waiting.
   *
   * A caller that holds the started run (its snapshot never changes) passes it, so it is not read
   * again; the run as it stands once processing stops is given back, or null when another loop
   * has it.
   */
  async processRun(runId: string, known?: WorkflowRun): Promise<WorkflowRun | null> {
    if (this.processing.has(runId)) {
      this.wakeUps.add(runId);
      return null;
    }
    this.processing.add(runId);
    try {
      do {
        this.wakeUps.delete(runId);
        await this.processRunLoop(runId, known);
      } while (this.wakeUps.has(runId));
    } finally {
      this.processing.delete(runId);
      this.wakeUps.delete(runId);
    }
    const run = await this.store.getRun(runId);
    if (run && isTerminalRunStatus(run.status)) this.clearRunAbortController(runId);
    return run;
  }

  /** Whether a loop of this engine is working on the run now. */
  isProcessing(runId: string): boolean {
    return this.processing.has(runId);
  }

  /** Processes in the background; a crash fails the run (or reports why it could not). */
  scheduleProcessRun(runId: string): Promise<void> {
    return this.processRun(runId).then(
      () => undefined,
      () => this.handleCrash(runId),
    );
  }

  /** Processes; a crash fails the run as in the background, then reaches the caller. */
  async processRunSettlingCrash(runId: string, known?: WorkflowRun): Promise<WorkflowRun | null> {
    try {
      return await this.processRun(runId, known);
    } catch (error) {
      await this.handleCrash(runId);
      throw error;
    }
  }

  async recoverInterruptedOnStartup() {
    return this.store.markInterruptedRecovery({
      interruptedAt: nowIso(),
      eventFactory: (runId) =>
        newRunEvent(runId, "RUN_INTERRUPTED", null, { reason: "startup_recovery" }),
    });
  }

  private async processRunLoop(runId: string, known?: WorkflowRun): Promise<void> {
    // A started run's snapshot, input and instruction never change (the database refuses it),
    // so the run is read whole once; every later check reads only its status.
    let started: { run: WorkflowRun; definition: WorkflowDefinition } | null = known
      ? {
          run: known,
          definition: normalizeWorkflowDefinition(known.executionSnapshot.workflowDefinition),
        }
      : null;
    for (let round = 0; round < MAX_ROUNDS; round += 1) {
      // The round's reads go out together: its status, its node runs and, once, the run.
      const [status, read, stored] = await Promise.all([
        this.store.getRunStatus(runId),
        this.store.getNodeRuns(runId),
        started ? null : this.store.getRun(runId),
      ]);
      if (!status || stopsProcessing(status) || status === "interrupted") return;
      // Once the run is moved to running, the round goes on without reading the status again.
      if (status === "queued") {
        const moved = await unlessLostRace(() =>
          this.store.updateRunWithEventsAtomic({
            run: { runId, expectedStatuses: ["queued"], status: "running", startedAt: nowIso() },
            events: [newRunEvent(runId, "RUN_STARTED")],
          }),
        );
        if (!moved) continue;
      }
      if (!started) {
        if (!stored) return;
        started = {
          run: stored,
          definition: normalizeWorkflowDefinition(stored.executionSnapshot.workflowDefinition),
        };
      }
      const { run, definition } = started;
      const nodeRuns = await this.promoteReadyNodes(runId, definition, read);
      const ready = nodeRuns.filter((node) => node.status === "ready");
      if (ready.length === 0) {
        const pending = nodeRuns.some((node) => node.status === "pending");
        if (pending && nodeRuns.some((node) => node.status === "failed")) {
          await this.failRun(
            runId,
            "blocked_by_failure",
            "Pending nodes blocked by failed predecessors",
          );
        }
        return;
      }
      if (!(await this.executeReadyNodes(run, definition, nodeRuns, ready))) return;
    }
  }

  /**
   * Moves the pending nodes whose predecessors are done to ready, given the node runs just read,
   * and gives the node runs as they stand after it: a promotion that lost its race is read
   * again, the rest are known.
   */
  private async promoteReadyNodes(
    runId: string,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
  ): Promise<NodeRun[]> {
    const statusByNode = new Map(nodeRuns.map((node) => [node.nodeId, node.status]));
    let lostRace = false;
    const promoted = new Set<string>();
    for (const node of nodeRuns) {
      if (node.status !== "pending" || !isNodeReady(definition, node.nodeId, statusByNode)) {
        continue;
      }
      const moved = await unlessLostRace(() =>
        this.store.claimNodeWithEventsAtomic({
          claim: { nodeRunId: node.nodeRunId, expectedStatus: "pending", nextStatus: "ready" },
          events: [newRunEvent(runId, "NODE_READY", node.nodeRunId)],
        }),
      );
      if (moved) promoted.add(node.nodeRunId);
      else lostRace = true;
    }
    if (lostRace) return this.store.getNodeRuns(runId);
    return nodeRuns.map((node) =>
      promoted.has(node.nodeRunId) ? { ...node, status: "ready" as const } : node,
    );
  }

  /**
   * Executes the round's ready nodes in order; false when processing must stop. The round's node
   * runs give every ready node its input: its predecessors were all done before the round. The
   * run's status was read at the start of the round; it is read again before each later node,
   * while the next round's read covers the last one.
   */
  private async executeReadyNodes(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
    ready: NodeRun[],
  ): Promise<boolean> {
    const runId = run.workflowRunId;
    for (const [index, nodeRun] of ready.entries()) {
      if (index > 0) {
        const status = await this.store.getRunStatus(runId);
        if (!status || stopsProcessing(status)) return false;
      }
      const node = definition.nodes.find((candidate) => candidate.nodeId === nodeRun.nodeId);
      if (!node) {
        await this.failRun(runId, "unknown_node", `Node ${nodeRun.nodeId} missing`);
        return false;
      }
      switch (node.type) {
        case "start":
          await this.executeStart(run, definition, nodeRun);
          break;
        case "end":
          await this.executeEnd(run, definition, nodeRuns, nodeRun);
          return false;
        case "human_approval":
          await this.executeHumanApproval(run, definition, nodeRuns, node, nodeRun);
          return false;
        case "agent":
          await this.executeAgent(run, definition, nodeRuns, node, nodeRun);
          break;
      }
    }
    return true;
  }

  /** Passes the run input on. A refused input is not handled here: it ends processing. */
  private async executeStart(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRun: NodeRun,
  ): Promise<void> {
    const output: JsonObject = { ...run.input };
    validateAgainstSchema(output, definition.inputSchema, "start.output");
    await this.completeAtOnce(run.workflowRunId, nodeRun.nodeRunId, {}, output, false);
  }

  private async executeEnd(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
    nodeRun: NodeRun,
  ): Promise<void> {
    const runId = run.workflowRunId;
    let output: JsonObject;
    try {
      output = buildNodeInput(definition, nodeRun.nodeId, nodeRuns);
      validateAgainstSchema(output, definition.outputSchema, "workflow.output");
    } catch (error) {
      const failure = failureOf(error, "end_failed");
      await this.failNodeAndMaybeRun(run, definition, nodeRun, failure.code, failure.message);
      return;
    }
    await this.completeAtOnce(runId, nodeRun.nodeRunId, output, output, true);
  }

  /**
   * Claims a node that runs no executor and completes it in the same step; the end node
   * completes the run with it.
   */
  private async completeAtOnce(
    runId: string,
    nodeRunId: string,
    input: JsonObject,
    output: JsonObject,
    completesRun: boolean,
  ): Promise<void> {
    const now = nowIso();
    if (!(await this.claim(nodeRunId, now))) return;
    await this.store.commitNodeAndMaybeRunAtomic({
      node: {
        nodeRunId,
        expectedStatus: "running",
        status: "completed",
        input,
        output,
        completedAt: now,
      },
      run: completesRun
        ? {
            runId,
            expectedStatuses: ["running", "queued"],
            status: "completed",
            completedAt: now,
            output,
          }
        : undefined,
      events: [
        newRunEvent(runId, "NODE_STARTED", nodeRunId),
        newRunEvent(runId, "NODE_COMPLETED", nodeRunId),
        ...(completesRun ? [newRunEvent(runId, "RUN_COMPLETED")] : []),
      ],
    });
  }

  private async executeHumanApproval(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
    node: HumanApprovalNode,
    nodeRun: NodeRun,
  ): Promise<void> {
    const runId = run.workflowRunId;
    let input: JsonObject;
    try {
      input = buildNodeInput(definition, nodeRun.nodeId, nodeRuns);
      validateAgainstSchema(input, approvalInputSchema, "human_approval.input");
    } catch (error) {
      const failure = failureOf(error, "approval_input_failed");
      await this.failNodeAndMaybeRun(run, definition, nodeRun, failure.code, failure.message);
      return;
    }
    const now = nowIso();
    const approvalRequestId = newEngineId("apr");
    await unlessLostRace(() =>
      this.store.enterApprovalAtomic({
        nodeRunId: nodeRun.nodeRunId,
        expectedStatus: "ready",
        nodeInput: input,
        startedAt: now,
        approval: {
          approvalRequestId,
          workflowRunId: runId,
          nodeRunId: nodeRun.nodeRunId,
          title: node.title || node.label || "Approval required",
          description: node.description ?? "",
          payload: input.payload ?? null,
          status: "pending",
          createdAt: now,
          decidedAt: null,
          comment: null,
        },
        runId,
        runExpectedStatuses: ["running", "queued"],
        events: [
          newRunEvent(runId, "NODE_STARTED", nodeRun.nodeRunId),
          newRunEvent(runId, "APPROVAL_REQUIRED", nodeRun.nodeRunId, { approvalRequestId }),
        ],
      }),
    );
  }

  private async executeAgent(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
    node: AgentNode,
    nodeRun: NodeRun,
  ): Promise<void> {
    const runId = run.workflowRunId;
    const fail = (code: string, message: string) =>
      this.failNodeAndMaybeRun(run, definition, nodeRun, code, message);
    const pin = run.executionSnapshot.agentPins.find(
      (candidate) =>
        candidate.nodeId === node.nodeId && candidate.agentVersionId === node.agentVersionId,
    );
    if (!pin) return fail("missing_agent_pin", `No agent pin for ${node.nodeId}`);
    const { inputSchema, outputSchema } = pin.agentDefinition;
    const inputLabel = `agent(${node.nodeId}).input`;
    const outputLabel = `agent(${node.nodeId}).output`;
    // A schema the checks cannot hold is refused before the paid call, not after it.
    const schemas = [
      [inputSchema, inputLabel, "入力"],
      [outputSchema, outputLabel, "出力"],
    ] as const;
    for (const [schema, label, which] of schemas) {
      const refusal = schemaRefusal(schema, label);
      if (refusal) {
        return fail(refusal.code, agentSchemaRefusalText(refusal, pin.agentDefinition.name, which));
      }
    }
    let input: JsonObject;
    try {
      input = buildNodeInput(definition, node.nodeId, nodeRuns);
      validateAgainstSchema(input, inputSchema, inputLabel);
    } catch (error) {
      const failure = failureOf(error, "agent_input_failed");
      return fail(failure.code, failure.message);
    }
    const attemptNumber = nodeRun.attemptCount + 1;
    if (attemptNumber > this.limits.attemptLimit) {
      return fail("max_attempts_exceeded", `Max attempts (${this.limits.attemptLimit}) exceeded`);
    }

    const startedAt = nowIso();
    const attempt: NodeRunAttempt = {
      attemptId: newEngineId("att"),
      nodeRunId: nodeRun.nodeRunId,
      attemptNumber,
      status: "running",
      startedAt,
      completedAt: null,
      errorCode: null,
      errorMessage: null,
    };
    const claimed = await unlessLostRace(() =>
      this.store.claimAgentNodeAtomic({
        nodeRunId: nodeRun.nodeRunId,
        expectedStatus: "ready",
        startedAt,
        attemptCount: attemptNumber,
        attempt,
        event: newRunEvent(runId, "NODE_STARTED", nodeRun.nodeRunId, {
          attemptId: attempt.attemptId,
          attemptNumber,
        }),
      }),
    );
    if (!claimed) return;

    const result = await runExecutorWithTimeout(
      this.executor,
      {
        agentDefinition: pin.agentDefinition,
        agentVersionId: pin.agentVersionId,
        nodeInput: input,
        runContext: {
          workflowRunId: runId,
          nodeRunId: nodeRun.nodeRunId,
          attempt: attemptNumber,
          instruction: run.instruction,
        },
        timeoutMs: this.limits.timeoutMs,
        // The attempt is settled by then; the tokens were paid for all the same.
        onLateUsage: (late) =>
          void this.store
            .recordUsage({
              ...late,
              workflowRunId: runId,
              nodeRunId: nodeRun.nodeRunId,
              attemptNumber,
              recordedAt: nowIso(),
            })
            .catch(() => undefined),
      },
      this.getRunAbortController(runId).signal,
    );

    const completedAt = nowIso();
    // Recorded with whatever settles the attempt, so paid tokens are counted on every outcome.
    const usage: AttemptUsage | undefined = result.usage && {
      ...result.usage,
      workflowRunId: runId,
      nodeRunId: nodeRun.nodeRunId,
      attemptNumber,
      recordedAt: completedAt,
    };
    const after = await this.store.getRunStatus(runId);
    if (!after || after === "cancelled") {
      // The cancellation already settled the node; only a still-running attempt is left.
      const cancelled = {
        attemptId: attempt.attemptId,
        expectedStatus: "running",
        status: "cancelled",
        completedAt,
        errorCode: "cancelled",
        errorMessage: "Run cancelled during execution",
      } as const;
      // The sweep of the cancellation may have settled the attempt already; the usage is
      // still the owner's to see.
      await this.store
        .updateAttempt(cancelled, usage)
        .catch(() => (usage ? this.store.recordUsage(usage) : undefined))
        .catch(() => undefined);
      return;
    }
    const failWith = (code: string, message: string, status: AttemptStatus) =>
      this.commitAgentFailure(run, definition, nodeRun, input, usage, {
        attemptId: attempt.attemptId,
        status,
        completedAt,
        code,
        message,
      });
    if (!result.ok) {
      const status = result.code === "execution_timeout" ? "timed_out" : "failed";
      return failWith(result.code, result.message, status);
    }
    const output = result.output;
    try {
      validateAgainstSchema(output, outputSchema, outputLabel);
    } catch (error) {
      return failWith("schema_validation_failed", outputViolationText(error), "failed");
    }
    // A node output is stored as an object: anything else would make the run unreadable.
    if (typeof output !== "object" || output === null || Array.isArray(output)) {
      return failWith("schema_validation_failed", outputViolationText(null), "failed");
    }
    // Found here, the gap fails this attempt, which a retry can mend; found by the next node,
    // it would fail that node, perhaps after the owner's approval.
    const missing = missingMappedKey(definition, node.nodeId, output as JsonObject);
    if (missing !== null) {
      return failWith("output_missing_key", missingKeyText(missing), "failed");
    }
    try {
      await this.store.commitNodeAndMaybeRunAtomic({
        node: {
          nodeRunId: nodeRun.nodeRunId,
          expectedStatus: "running",
          status: "completed",
          input,
          output: output as JsonObject,
          completedAt,
          attempt: { attemptId: attempt.attemptId, status: "completed", completedAt },
        },
        usage,
        events: [
          newRunEvent(runId, "NODE_COMPLETED", nodeRun.nodeRunId, {
            attemptId: attempt.attemptId,
          }),
        ],
      });
    } catch (error) {
      if (isLostRace(error)) throw error;
      // An output the store refuses (too large, say) fails the attempt: the run never stays
      // running over a reply that was lost.
      return failWith("output_store_failed", OUTPUT_STORE_FAILED_TEXT, "failed");
    }
  }

  private async commitAgentFailure(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRun: NodeRun,
    input: JsonObject,
    usage: AttemptUsage | undefined,
    failure: {
      attemptId: string;
      status: AttemptStatus;
      completedAt: string;
      code: string;
      message: string;
    },
  ): Promise<void> {
    const runId = run.workflowRunId;
    const { code, message, completedAt } = failure;
    const stop = failurePolicyOf(run) === "stop";
    await this.store.commitNodeAndMaybeRunAtomic({
      node: {
        nodeRunId: nodeRun.nodeRunId,
        expectedStatus: "running",
        status: "failed",
        input,
        output: {},
        completedAt,
        failureCode: code,
        failureMessage: message,
        attempt: {
          attemptId: failure.attemptId,
          status: failure.status,
          completedAt,
          errorCode: code,
          errorMessage: message,
        },
      },
      run: stop
        ? {
            runId,
            expectedStatuses: OPEN_RUN_STATUSES,
            status: "failed",
            completedAt,
            failureCode: code,
            failureMessage: message,
          }
        : undefined,
      events: [
        newRunEvent(runId, "NODE_FAILED", nodeRun.nodeRunId, { code, message }),
        ...(stop ? [newRunEvent(runId, "RUN_FAILED", null, { code, message })] : []),
      ],
      usage,
    });
    if (!stop) await this.continueAfterFailure(run, definition, nodeRun.nodeId, message);
  }

  /** Fails a node that could not execute (input, pin or limit); no attempt is recorded. */
  private async failNodeAndMaybeRun(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRun: NodeRun,
    code: string,
    message: string,
  ): Promise<void> {
    const runId = run.workflowRunId;
    const stored = await this.store.getNodeRun(nodeRun.nodeRunId);
    if (!stored) return;
    if (stored.status === "ready") await this.claim(stored.nodeRunId, nowIso());
    const current = await this.store.getNodeRun(nodeRun.nodeRunId);
    if (!current || (current.status !== "running" && current.status !== "ready")) return;
    const failed = await unlessLostRace(() =>
      this.store.commitNodeAndMaybeRunAtomic({
        node: {
          nodeRunId: current.nodeRunId,
          expectedStatus: current.status as NodeRunStatus,
          status: "failed",
          output: {},
          completedAt: nowIso(),
          failureCode: code,
          failureMessage: message,
        },
        events: [newRunEvent(runId, "NODE_FAILED", current.nodeRunId, { code, message })],
      }),
    );
    if (!failed) return;
    if (failurePolicyOf(run) === "stop") await this.failRun(runId, code, message);
    else await this.continueAfterFailure(run, definition, nodeRun.nodeId, message);
  }

  /**
   * Under continue_with_flag: a successor that needs the failed node's output, or that would
   * get an input its schema refuses, fails the run. Passing successors are promoted next round.
   */
  private async continueAfterFailure(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    failedNodeId: string,
    failureMessage: string,
  ): Promise<void> {
    const runId = run.workflowRunId;
    const outgoing = definition.edges.filter((edge) => edge.fromNodeId === failedNodeId);
    const agentSchemas = new Map(
      run.executionSnapshot.agentPins.map((pin) => [
        pin.agentVersionId,
        {
          inputSchema: pin.agentDefinition.inputSchema,
          outputSchema: pin.agentDefinition.outputSchema,
        },
      ]),
    );
    for (const edge of outgoing) {
      const successorId = edge.toNodeId;
      if (outgoing.some((other) => other.toNodeId === successorId && other.mapping.length > 0)) {
        await this.failRun(
          runId,
          "required_input_missing",
          `Successor ${successorId} requires output from failed node ${failedNodeId}: ${failureMessage}`,
        );
        return;
      }
      const nodeRuns = await this.store.getNodeRuns(runId);
      const statusByNode = new Map(nodeRuns.map((node) => [node.nodeId, node.status]));
      if (!isNodeReady(definition, successorId, statusByNode)) continue;
      try {
        const successor = definition.nodes.find((node) => node.nodeId === successorId);
        if (!successor) throw new Error(`Node ${successorId} missing`);
        const input = buildNodeInput(definition, successorId, nodeRuns);
        const schemas = resolveNodeSchemas(definition, successor, agentSchemas);
        validateAgainstSchema(input, schemas.input, `successor(${successorId}).input`);
      } catch {
        await this.failRun(
          runId,
          "required_input_missing",
          `Successor ${successorId} missing required inputs after failure of ${failedNodeId}`,
        );
        return;
      }
    }
  }

  private failRun(runId: string, code: string, message: string): Promise<boolean> {
    return unlessLostRace(() =>
      this.store.updateRunWithEventsAtomic({
        run: {
          runId,
          expectedStatuses: OPEN_RUN_STATUSES,
          status: "failed",
          completedAt: nowIso(),
          failureCode: code,
          failureMessage: message,
        },
        events: [newRunEvent(runId, "RUN_FAILED", null, { code, message })],
      }),
    );
  }

  /** Claims a ready node for execution; false when another step moved it first. */
  private claim(nodeRunId: string, startedAt: string): Promise<boolean> {
    return unlessLostRace(() =>
      this.store.claimNode({
        nodeRunId,
        expectedStatus: "ready",
        nextStatus: "running",
        startedAt,
      }),
    );
  }

  private async handleCrash(runId: string): Promise<void> {
    this.clearRunAbortController(runId);
    const notify = (phase: PersistenceFailure["phase"]) =>
      notifyPersistenceFailure(
        { code: "run_state_persist_failed", runId, causeCode: "process_run_crashed", phase },
        this.onPersistenceFailure,
      );
    let run: WorkflowRun | null;
    try {
      run = await this.store.getRun(runId);
    } catch {
      notify("get_run");
      return;
    }
    if (!run || isTerminalRunStatus(run.status)) return;
    try {
      await this.store
        .updateRunWithEventsAtomic({
          run: {
            runId,
            expectedStatuses: OPEN_RUN_STATUSES,
            status: "failed",
            completedAt: nowIso(),
            failureCode: "process_run_crashed",
            failureMessage: "Process run crashed",
          },
          events: [newRunEvent(runId, "RUN_FAILED", null, { code: "process_run_crashed" })],
        })
        .catch(() =>
          this.store.updateRunStatus({
            runId,
            expectedStatuses: ["queued", "running"],
            status: "interrupted",
          }),
        );
    } catch {
      notify("persist_failed_and_interrupted");
    }
  }
}
