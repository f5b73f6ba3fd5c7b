// The first write of each kind of node, built from what the round knows and checked before it is
// sent: the promotions to ready, the start and end nodes' completion, the approval's entry and an
// agent's claim with its next attempt. Nothing here writes.
import { approvalInputSchema, type AgentNode, type HumanApprovalNode } from "../workflows";
import { newEngineId, nowIso } from "../shared";
import type { WorkflowDefinition } from "./definitions";
import { schemaRefusalText, ValidationRuntimeError } from "./engine-errors";
import { buildNodeInput, isNodeReady } from "./node-input";
import type {
  JsonObject,
  NewRunEvent,
  NodeRun,
  NodeRunAttempt,
  NodeRunStatus,
  WorkflowRun,
} from "./records";
import { newRunEvent } from "./run-events";
import { schemaRefusal, validateAgainstSchema } from "./schema-validator";
import type { EnterApproval, JudgedStatus, NodeClaim, NodeOutcome } from "./sqlite-task-repository";
import {
  type NodeTurn,
  type PreparedAgent,
  ROUND_GOES_ON,
  type RunLeft,
  failureOf,
} from "./processing-state";

/** Node runs a retry may reopen to ready while a loop works from what it read earlier. */
const REOPENABLE: readonly NodeRunStatus[] = ["failed", "interrupted"];

/**
 * The statuses a node's first write is judged on, in the node runs given, so that it holds only
 * while they stand: its predecessors' (its readiness and input; a completed node cannot be
 * retried, so its output stands with its status), and every failed or interrupted node run's,
 * since one reopened meanwhile anywhere upstream must be taken on first, as a fresh read would.
 */
export function judgedStatuses(
  definition: WorkflowDefinition,
  nodeId: string,
  nodeRuns: readonly NodeRun[],
): JudgedStatus[] {
  const sources = new Set(
    definition.edges.filter((edge) => edge.toNodeId === nodeId).map((edge) => edge.fromNodeId),
  );
  return nodeRuns
    .filter((node) => sources.has(node.nodeId) || REOPENABLE.includes(node.status))
    .map(({ nodeRunId, status }) => ({ nodeRunId, status }));
}

/** The pending nodes whose predecessors are done, judged on the statuses given, in store order. */
export function promotionsOf(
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
        whileNodesIn: judgedStatuses(definition, node.nodeId, nodeRuns),
      },
      event: newRunEvent(runId, "NODE_READY", node.nodeRunId),
    }));
}

/** Whether the round's first write is the start node's: nothing to promote, the start first. */
export function opensOnStart(
  definition: WorkflowDefinition,
  nodeRuns: readonly NodeRun[],
): boolean {
  const first = nodeRuns.find((node) => node.status === "ready");
  return first?.nodeType === "start" && promotionsOf("", definition, nodeRuns).length === 0;
}

/** A node that runs no executor: claimed and completed in one batch (the end with the run). */
export function completionOf(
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
      whileNodesIn: turn.whileNodesIn,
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

/** The end node's output, built and checked, or why it cannot be. */
export function endOutputOf(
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

/** The run as the end node's completion leaves it. */
export function completedRun(outcome: NodeOutcome): RunLeft {
  return {
    status: "completed",
    completedAt: outcome.run?.completedAt ?? null,
    output: outcome.run?.output ?? null,
  };
}

/** An approval node's input, built and checked, and the entry that raises its request. */
export function approvalEntryOf(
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

/** An agent node's checks before its paid call, and its claim with the next attempt. */
export function prepareAgent(
  attemptLimit: number,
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
      return failed(refusal.code, agentSchemaRefusalText(refusal, pin.agentDefinition.name, which));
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
  if (attemptNumber > attemptLimit) {
    return failed("max_attempts_exceeded", `Max attempts (${attemptLimit}) exceeded`);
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
