// The nodes that run no executor: the start passes the run input on, the end completes the run,
// an approval node raises its request and stops the run until the owner decides.
import type { HumanApprovalNode } from "../workflows";
import type { WorkflowDefinition } from "./definitions";
import { RowsAffectedMismatchError, unlessLostRace } from "./lost-race";
import type { JsonObject, NodeRun, RunStatus, WorkflowRun } from "./records";
import { validateAgainstSchema } from "./schema-validator";
import type { NodeOutcome } from "./sqlite-task-repository";
import { type NodeTurn, type Processing, RIDES_ALONE, type Step } from "./processing-state";
import { approvalEntryOf, completedRun, completionOf, endOutputOf } from "./node-first-writes";
import { settle } from "./node-settling";
import { failNodeAndMaybeRun } from "./run-failures";

/** Passes the run input on. A refused input is not handled here: it ends processing. */
export async function executeStart(
  ctx: Processing,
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
    if (opening) await unlessLostRace(() => ctx.store.updateRunWithEventsAtomic(opening));
    throw error;
  }
  const outcome = completionOf(run, nodeRun, { input: {}, output, completesRun: false }, turn);
  return completeAtOnce(ctx, run, definition, nodeRuns, nodeRun, turn, outcome);
}

export async function executeEnd(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: NodeRun[],
  nodeRun: NodeRun,
  goesOn: readonly RunStatus[],
): Promise<Step> {
  const output = endOutputOf(definition, nodeRun, nodeRuns);
  if ("failure" in output) {
    await failNodeAndMaybeRun(ctx, run, definition, nodeRun, goesOn, output.failure);
    return "stop";
  }
  const turn = { ...RIDES_ALONE, goesOn };
  const completion = { input: output.value, output: output.value, completesRun: true };
  const outcome = completionOf(run, nodeRun, completion, turn);
  const step = await completeAtOnce(ctx, run, definition, nodeRuns, nodeRun, turn, outcome);
  return step === "next" ? { left: completedRun(outcome) } : "stop";
}

/**
 * Claims a node that runs no executor and completes it in the same batch; the end node
 * completes the run with it. A lost claim skips the node; a lost completion is an error.
 */
export async function completeAtOnce(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: NodeRun[],
  nodeRun: NodeRun,
  turn: NodeTurn,
  outcome: NodeOutcome,
): Promise<Step> {
  const runId = run.workflowRunId;
  const settled = await settle(ctx, run, definition, nodeRuns, nodeRun, turn, outcome);
  if (settled !== "lost") return settled;
  // Nothing was written: the next round reads the run and opens it on its own.
  if (turn.opening) return "stale";
  const [status, stored] = await Promise.all([
    ctx.store.getRunStatus(runId),
    ctx.store.getNodeRun(nodeRun.nodeRunId),
  ]);
  if (!status || !turn.goesOn.includes(status)) return "stop";
  if (stored?.status !== "ready") return "stale";
  throw new RowsAffectedMismatchError(1, 0, `completion of ${nodeRun.nodeRunId} lost its race`);
}

export async function executeHumanApproval(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: readonly NodeRun[],
  node: HumanApprovalNode,
  nodeRun: NodeRun,
  goesOn: readonly RunStatus[],
): Promise<Step> {
  const entry = approvalEntryOf(run, definition, nodeRuns, node, nodeRun);
  if ("failure" in entry) {
    await failNodeAndMaybeRun(ctx, run, definition, nodeRun, goesOn, entry.failure);
    return "stop";
  }
  // The run's own guard stands for reading it first.
  const entered = await unlessLostRace(() => ctx.store.enterApprovalAtomic(entry));
  return entered ? { left: { status: "waiting_approval" } } : "stop";
}
