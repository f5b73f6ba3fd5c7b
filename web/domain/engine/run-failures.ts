// Node and run failures under the workflow's failure policy: a node that could not execute, the
// successors' check under continue_with_flag, and failing the run.
import { resolveNodeSchemas } from "../workflows";
import { nowIso } from "../shared";
import type { WorkflowDefinition } from "./definitions";
import { unlessLostRace } from "./lost-race";
import { buildNodeInput, isNodeReady } from "./node-input";
import {
  OPEN_RUN_STATUSES,
  type NodeRun,
  type NodeRunStatus,
  type RunStatus,
  type WorkflowRun,
} from "./records";
import { newRunEvent } from "./run-events";
import { validateAgainstSchema } from "./schema-validator";
import type { Processing } from "./processing-state";

export type FailurePolicy = "stop" | "continue_with_flag";

export function failurePolicyOf(run: WorkflowRun): FailurePolicy {
  const policy = run.executionSnapshot.failurePolicy as unknown;
  return typeof policy === "object" &&
    policy !== null &&
    (policy as { onNodeFailure?: unknown }).onNodeFailure === "continue_with_flag"
    ? "continue_with_flag"
    : "stop";
}

/** Fails a node that could not execute (input, pin or limit); no attempt is recorded. */
export async function failNodeAndMaybeRun(
  ctx: Processing,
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
    ctx.store.getRunStatus(runId),
    ctx.store.getNodeRun(nodeRun.nodeRunId),
  ]);
  if (!status || !goesOn.includes(status) || !stored) return;
  if (stored.status === "ready") await claimReadyNode(ctx, stored.nodeRunId, nowIso());
  const current = await ctx.store.getNodeRun(nodeRun.nodeRunId);
  if (!current || (current.status !== "running" && current.status !== "ready")) return;
  const failed = await unlessLostRace(() =>
    ctx.store.commitNodeAndMaybeRunAtomic({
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
  if (failurePolicyOf(run) === "stop") await failRun(ctx, runId, code, message);
  else await continueAfterFailure(ctx, run, definition, nodeRun.nodeId, message);
}

/**
 * Under continue_with_flag: a successor that needs the failed node's output, or that would
 * get an input its schema refuses, fails the run. Passing successors are promoted next round.
 */
export async function continueAfterFailure(
  ctx: Processing,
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
      await failRun(
        ctx,
        runId,
        "required_input_missing",
        `Successor ${successorId} requires output from failed node ${failedNodeId}: ${failureMessage}`,
      );
      return;
    }
    const nodeRuns = await ctx.store.getNodeRuns(runId);
    const statusByNode = new Map(nodeRuns.map((node) => [node.nodeId, node.status]));
    if (!isNodeReady(definition, successorId, statusByNode)) continue;
    try {
      const successor = definition.nodes.find((node) => node.nodeId === successorId);
      if (!successor) throw new Error(`Node ${successorId} missing`);
      const input = buildNodeInput(definition, successorId, nodeRuns);
      const schemas = resolveNodeSchemas(definition, successor, agentSchemas);
      validateAgainstSchema(input, schemas.input, `successor(${successorId}).input`);
    } catch {
      await failRun(
        ctx,
        runId,
        "required_input_missing",
        `Successor ${successorId} missing required inputs after failure of ${failedNodeId}`,
      );
      return;
    }
  }
}

export function failRun(
  ctx: Processing,
  runId: string,
  code: string,
  message: string,
): Promise<boolean> {
  return unlessLostRace(() =>
    ctx.store.updateRunWithEventsAtomic({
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
export function claimReadyNode(
  ctx: Processing,
  nodeRunId: string,
  startedAt: string,
): Promise<boolean> {
  return unlessLostRace(() =>
    ctx.store.claimNode({
      nodeRunId,
      expectedStatus: "ready",
      nextStatus: "running",
      startedAt,
    }),
  );
}
