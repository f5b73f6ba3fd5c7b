// A node's outcome as one batch with what rides along: the promotions it makes and the first write
// of the node that comes next.
import type { WorkflowDefinition } from "./definitions";
import { unlessLostRace } from "./lost-race";
import type { NodeRun, WorkflowRun } from "./records";
import type { NextNodeWrite, NodeOutcome } from "./sqlite-task-repository";
import {
  type Processing,
  RIDES_ALONE,
  ROUND_GOES_ON,
  type RidingAlong,
  type Step,
  note,
} from "./processing-state";
import {
  approvalEntryOf,
  completedRun,
  completionOf,
  endOutputOf,
  judgedStatuses,
  prepareAgent,
  promotionsOf,
} from "./node-first-writes";

/**
 * Writes a node's outcome and notes it in the node runs; the same batch may promote the
 * successors it makes ready and make the first write of the node that comes next, each guarded
 * by the predecessor statuses it was judged on. A batch whose additions lost their race is
 * written again without them (they are judged again on a fresh read); "lost" when the outcome
 * itself lost.
 */
export async function settle(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: NodeRun[],
  nodeRun: NodeRun,
  along: RidingAlong,
  outcome: NodeOutcome,
): Promise<Step | "lost"> {
  const runId = run.workflowRunId;
  const settledNode = { status: outcome.node.status, output: outcome.node.output ?? null };
  const after = nodeRuns.map((node) =>
    node.nodeRunId === nodeRun.nodeRunId ? { ...node, ...settledNode } : node,
  );
  const promotions = along.promote ? promotionsOf(runId, definition, after) : [];
  if (promotions.length > 0) {
    const promoted = new Set(promotions.map(({ claim }) => claim.nodeRunId));
    const ready = after.map((node) =>
      promoted.has(node.nodeRunId) ? { ...node, status: "ready" as const } : node,
    );
    const next = along.takeNextOn ? nextNodeWrite(ctx, run, definition, ready) : undefined;
    const batch = { ...outcome, promotions, next: next?.write };
    if (await unlessLostRace(() => ctx.store.commitNodeAndMaybeRunAtomic(batch))) {
      note(nodeRuns, nodeRun.nodeRunId, settledNode);
      for (const nodeRunId of promoted) note(nodeRuns, nodeRunId, { status: "ready" });
      if (!next) return "next";
      note(nodeRuns, next.nodeRunId, next.noted);
      return next.step;
    }
  }
  if (!(await unlessLostRace(() => ctx.store.commitNodeAndMaybeRunAtomic(outcome)))) {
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
export function nextNodeWrite(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: readonly NodeRun[],
): { write: NextNodeWrite; nodeRunId: string; noted: Partial<NodeRun>; step: Step } | undefined {
  const nodeRun = nodeRuns.find((candidate) => candidate.status === "ready");
  const node = nodeRun && definition.nodes.find((candidate) => candidate.nodeId === nodeRun.nodeId);
  if (!nodeRun || !node) return undefined;
  const { nodeRunId } = nodeRun;
  // Its readiness and input were judged on a picture another step may have moved since.
  const whileNodesIn = judgedStatuses(definition, nodeRun.nodeId, nodeRuns);
  switch (node.type) {
    case "agent": {
      const prepared = prepareAgent(
        ctx.limits.attemptLimit,
        run,
        definition,
        nodeRuns,
        node,
        nodeRun,
      );
      if ("failure" in prepared) return undefined;
      return {
        write: {
          kind: "agent",
          claim: { ...prepared.claim, whileRunIn: ROUND_GOES_ON, whileNodesIn },
        },
        nodeRunId,
        noted: { status: "running", attemptCount: prepared.attempt.attemptNumber },
        step: { claimed: prepared },
      };
    }
    case "human_approval": {
      const entry = approvalEntryOf(run, definition, nodeRuns, node, nodeRun);
      if ("failure" in entry) return undefined;
      return {
        write: { kind: "approval", entry: { ...entry, whileNodesIn } },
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
        ...RIDES_ALONE,
        goesOn: ROUND_GOES_ON,
        whileNodesIn,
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
