// What a round of processing knows and what executing a node leaves it: the statuses the run
// must be in for each step, the steps' results, and the engine's side every node kind uses.
import type { AgentNode } from "../workflows";
import type { AgentExecutor } from "./agent-executor";
import { MappingRuntimeError, ValidationRuntimeError } from "./engine-errors";
import {
  isTerminalRunStatus,
  RUN_STATUSES,
  type AgentPin,
  type AttemptUsage,
  type JsonObject,
  type NewRunEvent,
  type NodeRun,
  type NodeRunAttempt,
  type RunStatus,
  type WorkflowRun,
} from "./records";
import type {
  ClaimAgentNode,
  JudgedStatus,
  RunUpdate,
  SqliteTaskRepository,
} from "./sqlite-task-repository";

export interface ProcessingLimits {
  attemptLimit: number;
  timeoutMs: number;
}

/** The engine's side a node's execution works with. */
export interface Processing {
  store: SqliteTaskRepository;
  executor: AgentExecutor;
  limits: ProcessingLimits;
  /** The run's cancellation signal, made when first asked for. */
  signalOf(runId: string): AbortSignal;
}

/** Gone from processing's hands: finished, or waiting for the owner. */
export const stopsProcessing = (status: RunStatus) =>
  isTerminalRunStatus(status) || status === "waiting_approval" || status === "waiting_input";

/** The code a node failure records: the engine's own for mapping and schema refusals. */
export function failureOf(error: unknown, fallbackCode: string): { code: string; message: string } {
  if (error instanceof MappingRuntimeError || error instanceof ValidationRuntimeError) {
    return { code: error.code, message: error.message };
  }
  return { code: fallbackCode, message: error instanceof Error ? error.message : String(error) };
}

/**
 * What a node's execution leaves the round: go on, stop processing, go on but read first, go
 * on with the call of the agent its batch claimed, or stop where its own write left the run.
 */
export type Step = "next" | "stop" | "stale" | { claimed: PreparedAgent } | { left: RunLeft };

/** Where the loop's own last write left the run when processing stops there. */
export type RunLeft = Pick<WorkflowRun, "status"> &
  Partial<Pick<WorkflowRun, "completedAt" | "output">>;

/** Run statuses under which a round goes on: promotes nodes and takes its first ready one on. */
export const ROUND_GOES_ON: readonly RunStatus[] = ["queued", "running"];

/** Run statuses under which a round takes its next ready node on. */
export const NEXT_NODE_GOES_ON: readonly RunStatus[] = ["queued", "running", "interrupted"];

/** An agent's outcome is written unless the run was cancelled while it executed. */
export const SETTLES_OUTCOMES: readonly RunStatus[] = RUN_STATUSES.filter(
  (status) => status !== "cancelled",
);

/** What a node's outcome batch carries along. */
export interface RidingAlong {
  /** The successors the outcome makes ready. */
  promote: boolean;
  /** With them, the first write of the node that comes next; never in a loop's last round. */
  takeNextOn: boolean;
}

/** A batch that carries nothing along: the next read decides what comes next. */
export const RIDES_ALONE: RidingAlong = { promote: false, takeNextOn: false };

/** How a node is taken on in its round: the run statuses it needs, and what its batch carries. */
export interface NodeTurn extends RidingAlong {
  goesOn: readonly RunStatus[];
  /** The run's move to running, when this node's batch carries it. */
  opening?: RunOpening;
  /** The node statuses its first write was judged on, when they may have moved since. */
  whileNodesIn?: readonly JudgedStatus[];
}

/** A queued run's move to running. */
export type RunOpening = { run: RunUpdate; events: NewRunEvent[] };

/** An agent node that passed its checks, with its claim and the attempt it makes. */
export interface PreparedAgent {
  node: AgentNode;
  nodeRun: NodeRun;
  pin: AgentPin;
  input: JsonObject;
  attempt: NodeRunAttempt;
  outputLabel: string;
  claim: ClaimAgentNode;
}

/** An agent attempt whose call has returned, as its settling write needs it. */
export interface AgentSettling {
  nodeRun: NodeRun;
  attemptId: string;
  completedAt: string;
  input: JsonObject;
  usage: AttemptUsage | undefined;
}

/** Notes a write of this loop in its picture of the node runs. */
export function note(nodeRuns: NodeRun[], nodeRunId: string, fields: Partial<NodeRun>): void {
  const index = nodeRuns.findIndex((node) => node.nodeRunId === nodeRunId);
  if (index >= 0) nodeRuns[index] = { ...nodeRuns[index], ...fields };
}

/** Whether the run is gone or in a status processing stops at; read where no guard answers. */
export async function runStopped(
  ctx: Processing,
  runId: string,
  goesOn: readonly RunStatus[],
): Promise<boolean> {
  const status = await ctx.store.getRunStatus(runId);
  return !status || !goesOn.includes(status);
}
