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
import { RowsAffectedMismatchError, unlessLostRace } from "./lost-race";
import { buildNodeInput, isNodeReady, resolveOutputKey } from "./node-input";
import {
  notifyPersistenceFailure,
  type PersistenceFailure,
  type PersistenceFailureListener,
} from "./persistence-failures";
import {
  isTerminalRunStatus,
  OPEN_RUN_STATUSES,
  RUN_STATUSES,
  type AgentPin,
  type AttemptStatus,
  type AttemptUsage,
  type JsonObject,
  type NewRunEvent,
  type NodeRun,
  type NodeRunAttempt,
  type NodeRunStatus,
  type RunStatus,
  type WorkflowRun,
} from "./records";
import { newRunEvent } from "./run-events";
import { schemaRefusal, validateAgainstSchema } from "./schema-validator";
import type {
  ClaimAgentNode,
  EnterApproval,
  NextNodeWrite,
  NodeClaim,
  NodeOutcome,
  RunUpdate,
  SqliteTaskRepository,
} from "./sqlite-task-repository";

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

/**
 * What a node's execution leaves the round: go on, stop processing, go on but read first, go
 * on with the call of the agent its batch claimed, or stop where its own write left the run.
 */
type Step = "next" | "stop" | "stale" | { claimed: PreparedAgent } | { left: RunLeft };

/** Where the loop's own last write left the run when processing stops there. */
type RunLeft = Pick<WorkflowRun, "status"> & Partial<Pick<WorkflowRun, "completedAt" | "output">>;

/** Run statuses under which a round goes on: promotes nodes and takes its first ready one on. */
const ROUND_GOES_ON: readonly RunStatus[] = ["queued", "running"];
/** Run statuses under which a round takes its next ready node on. */
const NEXT_NODE_GOES_ON: readonly RunStatus[] = ["queued", "running", "interrupted"];
/** An agent's outcome is written unless the run was cancelled while it executed. */
const SETTLES_OUTCOMES: readonly RunStatus[] = RUN_STATUSES.filter(
  (status) => status !== "cancelled",
);

/** How a node is taken on in its round: the run statuses it needs, and whether it promotes. */
interface NodeTurn {
  goesOn: readonly RunStatus[];
  promote: boolean;
  /** The run's move to running, when this node's batch carries it. */
  opening?: RunOpening;
}

/** A queued run's move to running. */
type RunOpening = { run: RunUpdate; events: NewRunEvent[] };

/** Whether the round's first write is the start node's: nothing to promote, the start first. */
function opensOnStart(definition: WorkflowDefinition, nodeRuns: readonly NodeRun[]): boolean {
  const first = nodeRuns.find((node) => node.status === "ready");
  return first?.nodeType === "start" && promotionsOf("", definition, nodeRuns).length === 0;
}

/** An agent node that passed its checks, with its claim and the attempt it makes. */
interface PreparedAgent {
  node: AgentNode;
  nodeRun: NodeRun;
  pin: AgentPin;
  input: JsonObject;
  attempt: NodeRunAttempt;
  outputLabel: string;
  claim: ClaimAgentNode;
}

/** The end node's output, built and checked, or why it cannot be. */
function endOutputOf(
  definition: WorkflowDefinition,
  nodeRun: NodeRun,
  nodeRuns: readonly NodeRun[],
): { value: JsonObject } | { failure: { code: string; message: string } } {
  try {
    const value = buildNodeInput(definition, nodeRun.nodeId, nodeRuns);
    validateAgainstSchema(value, definition.outputSchema, "workflow.output");
    return { value };
  } catch (error) {
    return { failure: failureOf(error, "end_failed") };
  }
}

/** A node that runs no executor: claimed and completed in one batch (the end with the run). */
function completionOf(
  run: WorkflowRun,
  nodeRun: NodeRun,
  completion: { input: JsonObject; output: JsonObject; completesRun: boolean },
  turn: NodeTurn,
): NodeOutcome {
  const runId = run.workflowRunId;
  const { nodeRunId } = nodeRun;
  const { input, output, completesRun } = completion;
  const now = nowIso();
  return {
    opening: turn.opening,
    claim: {
      nodeRunId,
      expectedStatus: "ready",
      nextStatus: "running",
      startedAt: now,
      whileRunIn: turn.goesOn,
    },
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
  };
}

/** The run as the end node's completion leaves it. */
function completedRun(outcome: NodeOutcome): RunLeft {
  return {
    status: "completed",
    completedAt: outcome.run?.completedAt ?? null,
    output: outcome.run?.output ?? null,
  };
}

/** An approval node's input, built and checked, and the entry that raises its request. */
function approvalEntryOf(
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: readonly NodeRun[],
  node: HumanApprovalNode,
  nodeRun: NodeRun,
): EnterApproval | { failure: { code: string; message: string } } {
  const runId = run.workflowRunId;
  let input: JsonObject;
  try {
    input = buildNodeInput(definition, nodeRun.nodeId, nodeRuns);
    validateAgainstSchema(input, approvalInputSchema, "human_approval.input");
  } catch (error) {
    return { failure: failureOf(error, "approval_input_failed") };
  }
  const now = nowIso();
  const approvalRequestId = newEngineId("apr");
  return {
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
  };
}

/** An agent attempt whose call has returned, as its settling write needs it. */
interface AgentSettling {
  nodeRun: NodeRun;
  attemptId: string;
  completedAt: string;
  input: JsonObject;
  usage: AttemptUsage | undefined;
}

/** Notes a write of this loop in its picture of the node runs. */
function note(nodeRuns: NodeRun[], nodeRunId: string, fields: Partial<NodeRun>): void {
  const index = nodeRuns.findIndex((node) => node.nodeRunId === nodeRunId);
  if (index >= 0) nodeRuns[index] = { ...nodeRuns[index], ...fields };
}

/** The pending nodes whose predecessors are done, judged on the statuses given, in store order. */
function promotionsOf(
  runId: string,
  definition: WorkflowDefinition,
  nodeRuns: readonly NodeRun[],
): { claim: NodeClaim; event: NewRunEvent }[] {
  const statusByNode = new Map(nodeRuns.map((node) => [node.nodeId, node.status]));
  return nodeRuns
    .filter(
      (node) => node.status === "pending" && isNodeReady(definition, node.nodeId, statusByNode),
    )
    .map((node) => ({
      claim: {
        nodeRunId: node.nodeRunId,
        expectedStatus: "pending",
        nextStatus: "ready",
        whileRunIn: ROUND_GOES_ON,
      },
      event: newRunEvent(runId, "NODE_READY", node.nodeRunId),
    }));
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
  async processRun(
    runId: string,
    known?: WorkflowRun,
    knownNodeRuns?: readonly NodeRun[],
  ): Promise<WorkflowRun | null> {
    if (this.processing.has(runId)) {
      this.wakeUps.add(runId);
      return null;
    }
    this.processing.add(runId);
    let left: WorkflowRun | null = null;
    try {
      let pass = 0;
      do {
        this.wakeUps.delete(runId);
        // A later pass reads the run afresh: its work moved on meanwhile.
        left = await this.processRunLoop(runId, known, pass === 0 ? knownNodeRuns : undefined);
        pass += 1;
      } while (this.wakeUps.has(runId));
    } finally {
      this.processing.delete(runId);
      this.wakeUps.delete(runId);
    }
    const run = left ?? (await this.store.getRun(runId));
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
  async processRunSettlingCrash(
    runId: string,
    known?: WorkflowRun,
    knownNodeRuns?: readonly NodeRun[],
  ): Promise<WorkflowRun | null> {
    try {
      return await this.processRun(runId, known, knownNodeRuns);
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

  private async processRunLoop(
    runId: string,
    known?: WorkflowRun,
    knownNodeRuns?: readonly NodeRun[],
  ): Promise<WorkflowRun | null> {
    // A started run's snapshot, input and instruction never change (the database refuses it),
    // so the run is read whole once.
    let started: { run: WorkflowRun; definition: WorkflowDefinition } | null = known
      ? {
          run: known,
          definition: normalizeWorkflowDefinition(known.executionSnapshot.workflowDefinition),
        }
      : null;
    // The run's status and node runs as the loop's last read and its own writes left them; null
    // when they must be read. Every write is guarded by the statuses it assumes, so a picture
    // gone stale costs a lost race (and a read to learn why), never a wrong write.
    let status: RunStatus | null = known && knownNodeRuns ? known.status : null;
    let nodeRuns: NodeRun[] | null = known && knownNodeRuns ? [...knownNodeRuns] : null;
    // An agent the last round's final batch claimed: this round begins with its call.
    let claimed: PreparedAgent | undefined;
    // The run as stored while only this loop's writes have changed it, so the run it leaves need
    // not be read back; null once the loop has read it.
    let written: WorkflowRun | null = known && knownNodeRuns ? known : null;
    for (let round = 0; round < MAX_ROUNDS; round += 1) {
      const fresh = nodeRuns === null;
      if (nodeRuns === null) {
        const [read, readNodeRuns, stored] = await Promise.all([
          this.store.getRunStatus(runId),
          this.store.getNodeRuns(runId),
          started ? null : this.store.getRun(runId),
        ]);
        status = read;
        nodeRuns = readNodeRuns;
        written = null;
        if (!started && stored) {
          started = {
            run: stored,
            definition: normalizeWorkflowDefinition(stored.executionSnapshot.workflowDefinition),
          };
        }
      }
      if (!status || stopsProcessing(status) || status === "interrupted" || !started) return null;
      const { run, definition } = started;
      // A run that opens on its start node is moved to running in the start node's batch.
      let opening: RunOpening | undefined;
      if (status === "queued") {
        const move: RunOpening = {
          run: { runId, expectedStatuses: ["queued"], status: "running", startedAt: nowIso() },
          events: [newRunEvent(runId, "RUN_STARTED")],
        };
        if (opensOnStart(definition, nodeRuns)) {
          opening = move;
        } else if (!(await unlessLostRace(() => this.store.updateRunWithEventsAtomic(move)))) {
          nodeRuns = null;
          continue;
        }
        status = "running";
        written &&= { ...written, status, startedAt: move.run.startedAt ?? null };
      }
      if (!(await this.promoteReadyNodes(runId, definition, nodeRuns))) {
        nodeRuns = null;
        continue;
      }
      const ready = nodeRuns.filter((node) => node.status === "ready");
      if (ready.length === 0 && !claimed) {
        // Only a fresh read may end processing: another step may have moved nodes meanwhile.
        if (!fresh) {
          nodeRuns = null;
          continue;
        }
        const pending = nodeRuns.some((node) => node.status === "pending");
        if (pending && nodeRuns.some((node) => node.status === "failed")) {
          await this.failRun(
            runId,
            "blocked_by_failure",
            "Pending nodes blocked by failed predecessors",
          );
        }
        return null;
      }
      const step = await this.executeReadyNodes(run, definition, nodeRuns, {
        ready,
        opening,
        claimed,
      });
      claimed = undefined;
      // A batch that carried the opening and still left the round stale may not have written it.
      if (opening && step === "stale") written = null;
      if (step === "stop") return null;
      if (step === "stale") nodeRuns = null;
      else if (step !== "next") {
        if ("left" in step) return written && { ...written, ...step.left };
        claimed = step.claimed;
      }
    }
    return null;
  }

  /**
   * Moves the pending nodes whose predecessors are done to ready, one batch per node, and notes
   * it in the node runs given; false when a promotion lost its race, so they must be read again.
   */
  private async promoteReadyNodes(
    runId: string,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
  ): Promise<boolean> {
    for (const promotion of promotionsOf(runId, definition, nodeRuns)) {
      const moved = await unlessLostRace(() =>
        this.store.claimNodeWithEventsAtomic({ claim: promotion.claim, events: [promotion.event] }),
      );
      if (!moved) return false;
      note(nodeRuns, promotion.claim.nodeRunId, { status: "ready" });
    }
    return true;
  }

  /**
   * Executes the round's ready nodes in order, after the agent the last round claimed, if any.
   * The round's node runs give every node its input: its predecessors were all done before the
   * round. Each node's first write holds only while the run may take nodes on, which stands for
   * reading the run before it; the last node's outcome also promotes the successors it makes
   * ready and makes the next node's first write.
   */
  private async executeReadyNodes(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    round: { ready: NodeRun[]; opening?: RunOpening; claimed?: PreparedAgent },
  ): Promise<Step> {
    const runId = run.workflowRunId;
    const { ready, claimed } = round;
    const total = ready.length + (claimed ? 1 : 0);
    let stale = false;
    if (claimed) {
      const step = await this.callAgent(run, definition, nodeRuns, claimed, total === 1);
      if (step === "stop") return "stop";
      if (step === "stale") stale = true;
      else if (step !== "next") return step;
    }
    for (const [index, nodeRun] of ready.entries()) {
      const position = index + (claimed ? 1 : 0);
      const turn: NodeTurn = {
        goesOn: position === 0 ? ROUND_GOES_ON : NEXT_NODE_GOES_ON,
        // A round that met a lost race leaves the promotions to the read that follows it.
        promote: position === total - 1 && !stale,
        opening: position === 0 ? round.opening : undefined,
      };
      const node = definition.nodes.find((candidate) => candidate.nodeId === nodeRun.nodeId);
      let step: Step;
      if (!node) {
        if (await this.runStopped(runId, turn.goesOn)) return "stop";
        await this.failRun(runId, "unknown_node", `Node ${nodeRun.nodeId} missing`);
        return "stop";
      }
      switch (node.type) {
        case "start":
          step = await this.executeStart(run, definition, nodeRuns, nodeRun, turn);
          break;
        case "end":
          return this.executeEnd(run, definition, nodeRuns, nodeRun, turn.goesOn);
        case "human_approval":
          return this.executeHumanApproval(run, definition, nodeRuns, node, nodeRun, turn.goesOn);
        case "agent":
          step = await this.executeAgent(run, definition, nodeRuns, node, nodeRun, turn);
          break;
      }
      if (step === "stop") return "stop";
      if (step === "stale") stale = true;
      else if (step !== "next") return step;
    }
    return stale ? "stale" : "next";
  }

  /** Whether the run is gone or in a status processing stops at; read where no guard answers. */
  private async runStopped(runId: string, goesOn: readonly RunStatus[]): Promise<boolean> {
    const status = await this.store.getRunStatus(runId);
    return !status || !goesOn.includes(status);
  }

  /** Passes the run input on. A refused input is not handled here: it ends processing. */
  private async executeStart(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    nodeRun: NodeRun,
    turn: NodeTurn,
  ): Promise<Step> {
    const output: JsonObject = { ...run.input };
    try {
      validateAgainstSchema(output, definition.inputSchema, "start.output");
    } catch (error) {
      const { opening } = turn;
      if (opening) await unlessLostRace(() => this.store.updateRunWithEventsAtomic(opening));
      throw error;
    }
    const outcome = completionOf(run, nodeRun, { input: {}, output, completesRun: false }, turn);
    return this.completeAtOnce(run, definition, nodeRuns, nodeRun, turn, outcome);
  }

  private async executeEnd(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    nodeRun: NodeRun,
    goesOn: readonly RunStatus[],
  ): Promise<Step> {
    const output = endOutputOf(definition, nodeRun, nodeRuns);
    if ("failure" in output) {
      await this.failNodeAndMaybeRun(run, definition, nodeRun, goesOn, output.failure);
      return "stop";
    }
    const turn = { goesOn, promote: false };
    const completion = { input: output.value, output: output.value, completesRun: true };
    const outcome = completionOf(run, nodeRun, completion, turn);
    const step = await this.completeAtOnce(run, definition, nodeRuns, nodeRun, turn, outcome);
    return step === "next" ? { left: completedRun(outcome) } : "stop";
  }

  /**
   * Claims a node that runs no executor and completes it in the same batch; the end node
   * completes the run with it. A lost claim skips the node; a lost completion is an error.
   */
  private async completeAtOnce(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    nodeRun: NodeRun,
    turn: NodeTurn,
    outcome: NodeOutcome,
  ): Promise<Step> {
    const runId = run.workflowRunId;
    const settled = await this.settle(run, definition, nodeRuns, nodeRun, turn.promote, outcome);
    if (settled !== "lost") return settled;
    // Nothing was written: the next round reads the run and opens it on its own.
    if (turn.opening) return "stale";
    const [status, stored] = await Promise.all([
      this.store.getRunStatus(runId),
      this.store.getNodeRun(nodeRun.nodeRunId),
    ]);
    if (!status || !turn.goesOn.includes(status)) return "stop";
    if (stored?.status !== "ready") return "stale";
    throw new RowsAffectedMismatchError(1, 0, `completion of ${nodeRun.nodeRunId} lost its race`);
  }

  /**
   * Writes a node's outcome and notes it in the node runs; with `promote`, the same batch
   * promotes the successors it makes ready and makes the first write of the node that comes
   * next. A batch whose additions lost their race is written again without them (they are
   * judged again on a fresh read); "lost" when the outcome itself lost.
   */
  private async settle(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    nodeRun: NodeRun,
    promote: boolean,
    outcome: NodeOutcome,
  ): Promise<Step | "lost"> {
    const runId = run.workflowRunId;
    const settledNode = { status: outcome.node.status, output: outcome.node.output ?? null };
    const after = nodeRuns.map((node) =>
      node.nodeRunId === nodeRun.nodeRunId ? { ...node, ...settledNode } : node,
    );
    const promotions = promote ? promotionsOf(runId, definition, after) : [];
    if (promotions.length > 0) {
      const promoted = new Set(promotions.map(({ claim }) => claim.nodeRunId));
      const ready = after.map((node) =>
        promoted.has(node.nodeRunId) ? { ...node, status: "ready" as const } : node,
      );
      const next = this.nextNodeWrite(run, definition, ready);
      const batch = { ...outcome, promotions, next: next?.write };
      if (await unlessLostRace(() => this.store.commitNodeAndMaybeRunAtomic(batch))) {
        note(nodeRuns, nodeRun.nodeRunId, settledNode);
        for (const nodeRunId of promoted) note(nodeRuns, nodeRunId, { status: "ready" });
        if (!next) return "next";
        note(nodeRuns, next.nodeRunId, next.noted);
        return next.step;
      }
    }
    if (!(await unlessLostRace(() => this.store.commitNodeAndMaybeRunAtomic(outcome)))) {
      return "lost";
    }
    note(nodeRuns, nodeRun.nodeRunId, settledNode);
    return promotions.length > 0 ? "stale" : "next";
  }

  /**
   * The first write of the node the next round would take on first, made ready: an agent's
   * claim, an approval's entry or the end's completion. None where that node would fail
   * before writing (the next round fails it on its own) or is the start.
   */
  private nextNodeWrite(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
  ): { write: NextNodeWrite; nodeRunId: string; noted: Partial<NodeRun>; step: Step } | undefined {
    const nodeRun = nodeRuns.find((candidate) => candidate.status === "ready");
    const node =
      nodeRun && definition.nodes.find((candidate) => candidate.nodeId === nodeRun.nodeId);
    if (!nodeRun || !node) return undefined;
    const { nodeRunId } = nodeRun;
    switch (node.type) {
      case "agent": {
        const prepared = this.prepareAgent(run, definition, nodeRuns, node, nodeRun);
        if ("failure" in prepared) return undefined;
        return {
          write: { kind: "agent", claim: { ...prepared.claim, whileRunIn: ROUND_GOES_ON } },
          nodeRunId,
          noted: { status: "running", attemptCount: prepared.attempt.attemptNumber },
          step: { claimed: prepared },
        };
      }
      case "human_approval": {
        const entry = approvalEntryOf(run, definition, nodeRuns, node, nodeRun);
        if ("failure" in entry) return undefined;
        return {
          write: { kind: "approval", entry },
          nodeRunId,
          noted: { status: "waiting_approval" },
          step: { left: { status: "waiting_approval" } },
        };
      }
      case "end": {
        const output = endOutputOf(definition, nodeRun, nodeRuns);
        if ("failure" in output) return undefined;
        const completion = { input: output.value, output: output.value, completesRun: true };
        const outcome = completionOf(run, nodeRun, completion, {
          goesOn: ROUND_GOES_ON,
          promote: false,
        });
        return {
          write: { kind: "completion", outcome },
          nodeRunId,
          noted: { status: "completed", output: output.value },
          step: { left: completedRun(outcome) },
        };
      }
      case "start":
        return undefined;
    }
  }

  private async executeHumanApproval(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
    node: HumanApprovalNode,
    nodeRun: NodeRun,
    goesOn: readonly RunStatus[],
  ): Promise<Step> {
    const entry = approvalEntryOf(run, definition, nodeRuns, node, nodeRun);
    if ("failure" in entry) {
      await this.failNodeAndMaybeRun(run, definition, nodeRun, goesOn, entry.failure);
      return "stop";
    }
    // The run's own guard stands for reading it first.
    const entered = await unlessLostRace(() => this.store.enterApprovalAtomic(entry));
    return entered ? { left: { status: "waiting_approval" } } : "stop";
  }

  /** An agent node's checks before its paid call, and its claim with the next attempt. */
  private prepareAgent(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: readonly NodeRun[],
    node: AgentNode,
    nodeRun: NodeRun,
  ): PreparedAgent | { failure: { code: string; message: string } } {
    const runId = run.workflowRunId;
    const failed = (code: string, message: string) => ({ failure: { code, message } });
    const pin = run.executionSnapshot.agentPins.find(
      (candidate) =>
        candidate.nodeId === node.nodeId && candidate.agentVersionId === node.agentVersionId,
    );
    if (!pin) return failed("missing_agent_pin", `No agent pin for ${node.nodeId}`);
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
        return failed(
          refusal.code,
          agentSchemaRefusalText(refusal, pin.agentDefinition.name, which),
        );
      }
    }
    let input: JsonObject;
    try {
      input = buildNodeInput(definition, node.nodeId, nodeRuns);
      validateAgainstSchema(input, inputSchema, inputLabel);
    } catch (error) {
      const failure = failureOf(error, "agent_input_failed");
      return failed(failure.code, failure.message);
    }
    const attemptNumber = nodeRun.attemptCount + 1;
    if (attemptNumber > this.limits.attemptLimit) {
      return failed("max_attempts_exceeded", `Max attempts (${this.limits.attemptLimit}) exceeded`);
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
    return {
      node,
      nodeRun,
      pin,
      input,
      attempt,
      outputLabel,
      claim: {
        nodeRunId: nodeRun.nodeRunId,
        expectedStatus: "ready",
        startedAt,
        attemptCount: attemptNumber,
        attempt,
        event: newRunEvent(runId, "NODE_STARTED", nodeRun.nodeRunId, {
          attemptId: attempt.attemptId,
          attemptNumber,
        }),
      },
    };
  }

  private async executeAgent(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    node: AgentNode,
    nodeRun: NodeRun,
    turn: NodeTurn,
  ): Promise<Step> {
    const runId = run.workflowRunId;
    const prepared = this.prepareAgent(run, definition, nodeRuns, node, nodeRun);
    if ("failure" in prepared) {
      await this.failNodeAndMaybeRun(run, definition, nodeRun, turn.goesOn, prepared.failure);
      return "stale";
    }
    const claimed = await unlessLostRace(() =>
      this.store.claimAgentNodeAtomic({ ...prepared.claim, whileRunIn: turn.goesOn }),
    );
    if (!claimed) return (await this.runStopped(runId, turn.goesOn)) ? "stop" : "stale";
    note(nodeRuns, nodeRun.nodeRunId, {
      status: "running",
      attemptCount: prepared.attempt.attemptNumber,
    });
    return this.callAgent(run, definition, nodeRuns, prepared, turn.promote);
  }

  /** Calls the executor for a claimed agent node and settles the attempt with what it gave. */
  private async callAgent(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    prepared: PreparedAgent,
    promote: boolean,
  ): Promise<Step> {
    const runId = run.workflowRunId;
    const { node, nodeRun, pin, input, attempt } = prepared;
    const { attemptNumber } = attempt;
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
    const settling = { nodeRun, attemptId: attempt.attemptId, completedAt, input, usage };
    const failWith = (code: string, message: string, status: AttemptStatus) =>
      this.commitAgentFailure(run, definition, nodeRuns, settling, { status, code, message });
    if (!result.ok) {
      const status = result.code === "execution_timeout" ? "timed_out" : "failed";
      return failWith(result.code, result.message, status);
    }
    const output = result.output;
    try {
      validateAgainstSchema(output, pin.agentDefinition.outputSchema, prepared.outputLabel);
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
    let settled: Step | "lost";
    try {
      settled = await this.settle(run, definition, nodeRuns, nodeRun, promote, {
        node: {
          nodeRunId: nodeRun.nodeRunId,
          expectedStatus: "running",
          status: "completed",
          input,
          output: output as JsonObject,
          completedAt,
          attempt: { attemptId: attempt.attemptId, status: "completed", completedAt },
          whileRunIn: SETTLES_OUTCOMES,
        },
        usage,
        events: [
          newRunEvent(runId, "NODE_COMPLETED", nodeRun.nodeRunId, {
            attemptId: attempt.attemptId,
          }),
        ],
      });
    } catch {
      // An output the store refuses (too large, say) fails the attempt: the run never stays
      // running over a reply that was lost.
      return failWith("output_store_failed", OUTPUT_STORE_FAILED_TEXT, "failed");
    }
    if (settled !== "lost") return settled;
    return this.afterLostOutcome(runId, settling);
  }

  /**
   * An outcome holds only while the run is not cancelled, which stands for reading the run after
   * the call; when it lost, the run is read to learn why. The cancellation already settled the
   * node; only a still-running attempt is left. Any other lost race is an error.
   */
  private async afterLostOutcome(runId: string, settling: AgentSettling): Promise<Step> {
    const status = await this.store.getRunStatus(runId);
    if (status && status !== "cancelled") {
      throw new RowsAffectedMismatchError(
        1,
        0,
        `outcome of ${settling.nodeRun.nodeRunId} lost its race`,
      );
    }
    const { usage } = settling;
    const cancelled = {
      attemptId: settling.attemptId,
      expectedStatus: "running",
      status: "cancelled",
      completedAt: settling.completedAt,
      errorCode: "cancelled",
      errorMessage: "Run cancelled during execution",
    } as const;
    // The sweep of the cancellation may have settled the attempt already; the usage is still
    // the owner's to see.
    await this.store
      .updateAttempt(cancelled, usage)
      .catch(() => (usage ? this.store.recordUsage(usage) : undefined))
      .catch(() => undefined);
    return "stop";
  }

  private async commitAgentFailure(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    settling: AgentSettling,
    failure: { status: AttemptStatus; code: string; message: string },
  ): Promise<Step> {
    const runId = run.workflowRunId;
    const { nodeRun, completedAt } = settling;
    const { code, message } = failure;
    const stop = failurePolicyOf(run) === "stop";
    const settled = await this.settle(run, definition, nodeRuns, nodeRun, false, {
      node: {
        nodeRunId: nodeRun.nodeRunId,
        expectedStatus: "running",
        status: "failed",
        input: settling.input,
        output: {},
        completedAt,
        failureCode: code,
        failureMessage: message,
        attempt: {
          attemptId: settling.attemptId,
          status: failure.status,
          completedAt,
          errorCode: code,
          errorMessage: message,
        },
        whileRunIn: SETTLES_OUTCOMES,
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
      usage: settling.usage,
    });
    if (settled === "lost") return this.afterLostOutcome(runId, settling);
    if (stop) return "stop";
    await this.continueAfterFailure(run, definition, nodeRun.nodeId, message);
    return "stale";
  }

  /** Fails a node that could not execute (input, pin or limit); no attempt is recorded. */
  private async failNodeAndMaybeRun(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRun: NodeRun,
    goesOn: readonly RunStatus[],
    failure: { code: string; message: string },
  ): Promise<void> {
    const runId = run.workflowRunId;
    const { code, message } = failure;
    // No guard has answered yet whether the run may take this node on: read it with the node.
    const [status, stored] = await Promise.all([
      this.store.getRunStatus(runId),
      this.store.getNodeRun(nodeRun.nodeRunId),
    ]);
    if (!status || !goesOn.includes(status) || !stored) return;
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
