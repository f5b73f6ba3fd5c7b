// Processing of one run: walks its node runs in dependency order and executes the ready ones one
// at a time. Every transition is one guarded batch moving rows from the status last read, so the
// database always holds a consistent picture whatever happens to the page.
import { normalizeWorkflowDefinition } from "../workflows";
import { nowIso } from "../shared";
import type { AgentExecutor } from "./agent-executor";
import type { WorkflowDefinition } from "./definitions";
import { unlessLostRace } from "./lost-race";
import type { PersistenceFailureListener } from "./persistence-failures";
import { isTerminalRunStatus, type NodeRun, type RunStatus, type WorkflowRun } from "./records";
import { newRunEvent } from "./run-events";
import type { SqliteTaskRepository } from "./sqlite-task-repository";
import {
  NEXT_NODE_GOES_ON,
  type NodeTurn,
  type PreparedAgent,
  type Processing,
  type ProcessingLimits,
  ROUND_GOES_ON,
  type RunOpening,
  type Step,
  note,
  runStopped,
  stopsProcessing,
} from "./processing-state";
import { opensOnStart, promotionsOf } from "./node-first-writes";
import { failRun } from "./run-failures";
import { callAgent, executeAgent } from "./agent-node";
import { executeEnd, executeHumanApproval, executeStart } from "./start-end-approval-nodes";
import { handleCrash } from "./crash-handling";

/** Rounds of one processing call; an inconsistent run can never spin for ever. */
export const MAX_ROUNDS = 500;

export class RunProcessor {
  private readonly processing = new Set<string>();

  /** Runs whose work moved on while their loop was finishing: the loop makes one more pass. */
  private readonly wakeUps = new Set<string>();

  private readonly cancellations = new Map<string, AbortController>();
  private readonly context: Processing;

  constructor(
    private readonly store: SqliteTaskRepository,
    executor: AgentExecutor,
    limits: ProcessingLimits,
    private readonly onPersistenceFailure?: PersistenceFailureListener,
  ) {
    this.context = {
      store,
      executor,
      limits,
      signalOf: (runId) => this.getRunAbortController(runId).signal,
    };
  }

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
      () => this.settleCrash(runId),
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
      await this.settleCrash(runId);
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
          await failRun(
            this.context,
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
        last: round === MAX_ROUNDS - 1,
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
   * ready and makes the next node's first write, except in the loop's last round: no round
   * follows to execute that node, so it is left ready for the next processing.
   */
  private async executeReadyNodes(
    run: WorkflowRun,
    definition: WorkflowDefinition,
    nodeRuns: NodeRun[],
    round: { ready: NodeRun[]; opening?: RunOpening; claimed?: PreparedAgent; last: boolean },
  ): Promise<Step> {
    const runId = run.workflowRunId;
    const { ready, claimed } = round;
    const total = ready.length + (claimed ? 1 : 0);
    const takeNextOn = !round.last;
    let stale = false;
    if (claimed) {
      const along = { promote: total === 1, takeNextOn };
      const step = await callAgent(this.context, run, definition, nodeRuns, claimed, along);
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
        takeNextOn,
        opening: position === 0 ? round.opening : undefined,
      };
      const node = definition.nodes.find((candidate) => candidate.nodeId === nodeRun.nodeId);
      let step: Step;
      if (!node) {
        if (await runStopped(this.context, runId, turn.goesOn)) return "stop";
        await failRun(this.context, runId, "unknown_node", `Node ${nodeRun.nodeId} missing`);
        return "stop";
      }
      switch (node.type) {
        case "start":
          step = await executeStart(this.context, run, definition, nodeRuns, nodeRun, turn);
          break;
        case "end":
          return executeEnd(this.context, run, definition, nodeRuns, nodeRun, turn.goesOn);
        case "human_approval":
          return executeHumanApproval(
            this.context,
            run,
            definition,
            nodeRuns,
            node,
            nodeRun,
            turn.goesOn,
          );
        case "agent":
          step = await executeAgent(this.context, run, definition, nodeRuns, node, nodeRun, turn);
          break;
      }
      if (step === "stop") return "stop";
      if (step === "stale") stale = true;
      else if (step !== "next") return step;
    }
    return stale ? "stale" : "next";
  }

  private settleCrash(runId: string): Promise<void> {
    this.clearRunAbortController(runId);
    return handleCrash(this.store, runId, this.onPersistenceFailure);
  }
}
