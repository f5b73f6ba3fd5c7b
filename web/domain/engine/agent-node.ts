// An agent node: its claim with the next attempt, the executor's call under the limits, and the
// outcome the reply (or its refusal) settles, paid tokens included.
import type { AgentNode } from "../workflows";
import { nowIso } from "../shared";
import { runExecutorWithTimeout } from "./agent-executor";
import type { WorkflowDefinition } from "./definitions";
import { ValidationRuntimeError } from "./engine-errors";
import { RowsAffectedMismatchError, unlessLostRace } from "./lost-race";
import { resolveOutputKey } from "./node-input";
import {
  OPEN_RUN_STATUSES,
  type AttemptStatus,
  type AttemptUsage,
  type JsonObject,
  type NodeRun,
  type WorkflowRun,
} from "./records";
import { newRunEvent } from "./run-events";
import { validateAgainstSchema } from "./schema-validator";
import {
  type AgentSettling,
  type NodeTurn,
  type PreparedAgent,
  type Processing,
  RIDES_ALONE,
  type RidingAlong,
  SETTLES_OUTCOMES,
  type Step,
  note,
  runStopped,
} from "./processing-state";
import { prepareAgent } from "./node-first-writes";
import { settle } from "./node-settling";
import { continueAfterFailure, failNodeAndMaybeRun, failurePolicyOf } from "./run-failures";

const OUTPUT_STORE_FAILED_TEXT =
  "AIの返答を保存できませんでした。返答が大きすぎた可能性があります。「AIをつなぐ」で一度に書く長さの上限を下げるか、依頼を短くして、もう一度実行してください。";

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

export async function executeAgent(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: NodeRun[],
  node: AgentNode,
  nodeRun: NodeRun,
  turn: NodeTurn,
): Promise<Step> {
  const runId = run.workflowRunId;
  const prepared = prepareAgent(ctx.limits.attemptLimit, run, definition, nodeRuns, node, nodeRun);
  if ("failure" in prepared) {
    await failNodeAndMaybeRun(ctx, run, definition, nodeRun, turn.goesOn, prepared.failure);
    return "stale";
  }
  const claimed = await unlessLostRace(() =>
    ctx.store.claimAgentNodeAtomic({ ...prepared.claim, whileRunIn: turn.goesOn }),
  );
  if (!claimed) return (await runStopped(ctx, runId, turn.goesOn)) ? "stop" : "stale";
  note(nodeRuns, nodeRun.nodeRunId, {
    status: "running",
    attemptCount: prepared.attempt.attemptNumber,
  });
  return callAgent(ctx, run, definition, nodeRuns, prepared, turn);
}

/** Calls the executor for a claimed agent node and settles the attempt with what it gave. */
export async function callAgent(
  ctx: Processing,
  run: WorkflowRun,
  definition: WorkflowDefinition,
  nodeRuns: NodeRun[],
  prepared: PreparedAgent,
  along: RidingAlong,
): Promise<Step> {
  const runId = run.workflowRunId;
  const { node, nodeRun, pin, input, attempt } = prepared;
  const { attemptNumber } = attempt;
  const result = await runExecutorWithTimeout(
    ctx.executor,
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
      timeoutMs: ctx.limits.timeoutMs,
      // The attempt is settled by then; the tokens were paid for all the same.
      onLateUsage: (late) =>
        void ctx.store
          .recordUsage({
            ...late,
            workflowRunId: runId,
            nodeRunId: nodeRun.nodeRunId,
            attemptNumber,
            recordedAt: nowIso(),
          })
          .catch(() => undefined),
    },
    ctx.signalOf(runId),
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
    commitAgentFailure(ctx, run, definition, nodeRuns, settling, { status, code, message });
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
    settled = await settle(ctx, run, definition, nodeRuns, nodeRun, along, {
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
  return afterLostOutcome(ctx, runId, settling);
}

/**
 * An outcome holds only while the run is not cancelled, which stands for reading the run after
 * the call; when it lost, the run is read to learn why. The cancellation already settled the
 * node; only a still-running attempt is left. Any other lost race is an error.
 */
export async function afterLostOutcome(
  ctx: Processing,
  runId: string,
  settling: AgentSettling,
): Promise<Step> {
  const status = await ctx.store.getRunStatus(runId);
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
  await ctx.store
    .updateAttempt(cancelled, usage)
    .catch(() => (usage ? ctx.store.recordUsage(usage) : undefined))
    .catch(() => undefined);
  return "stop";
}

export async function commitAgentFailure(
  ctx: Processing,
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
  const settled = await settle(ctx, run, definition, nodeRuns, nodeRun, RIDES_ALONE, {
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
  if (settled === "lost") return afterLostOutcome(ctx, runId, settling);
  if (stop) return "stop";
  await continueAfterFailure(ctx, run, definition, nodeRun.nodeId, message);
  return "stale";
}
