// The task engine's tables as the page reads them: their column lists and each row as its
// record, JSON columns parsed. A column that does not parse fails the read that meets it.
import type { Row } from "../shared";
import type {
  ApprovalRequest,
  ApprovalStatus,
  ExecutionSnapshot,
  JsonObject,
  JsonValue,
  NodeRun,
  NodeRunStatus,
  NodeType,
  RunEvent,
  RunStatus,
  WorkflowRun,
} from "./records";

export const RUN_COLUMNS =
  "workflow_run_id, company_id, workflow_id, workflow_version_id, work_order_id, status, requested_by, instruction, input_json, output_json, execution_snapshot_json, idempotency_key, created_at, started_at, completed_at, cancelled_at, failure_code, failure_message";
export const NODE_COLUMNS =
  "node_run_id, workflow_run_id, node_id, node_type, agent_id, agent_version_id, status, input_json, output_json, attempt_count, created_at, started_at, completed_at, failure_code, failure_message";
export const EVENT_COLUMNS =
  "event_id, workflow_run_id, sequence, event_type, node_run_id, created_at, metadata_json";
export const APPROVAL_COLUMNS =
  "approval_request_id, workflow_run_id, node_run_id, title, description, payload_json, status, created_at, decided_at, comment";
export const APPROVAL_COLUMNS_OF_A = APPROVAL_COLUMNS.split(", ")
  .map((column) => `a.${column}`)
  .join(", ");

function parseObject(text: unknown, column: string): JsonObject {
  let value: unknown;
  try {
    value = typeof text === "string" ? JSON.parse(text) : undefined;
  } catch {
    value = undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`Corrupt ${column}: expected object`);
  }
  return value as JsonObject;
}

function parseNullableObject(text: unknown, column: string): JsonObject | null {
  return text === null || text === undefined ? null : parseObject(text, column);
}

const text = (value: unknown) => value as string;
const nullableText = (value: unknown) => (value ?? null) as string | null;

export function toRun(row: Row): WorkflowRun {
  return {
    workflowRunId: text(row.workflow_run_id),
    companyId: text(row.company_id),
    workflowId: text(row.workflow_id),
    workflowVersionId: text(row.workflow_version_id),
    workOrderId: nullableText(row.work_order_id),
    status: row.status as RunStatus,
    requestedBy: text(row.requested_by),
    instruction: text(row.instruction),
    input: parseObject(row.input_json, "input_json"),
    output: parseNullableObject(row.output_json, "output_json"),
    executionSnapshot: parseObject(
      row.execution_snapshot_json,
      "execution_snapshot_json",
    ) as unknown as ExecutionSnapshot,
    idempotencyKey: text(row.idempotency_key),
    createdAt: text(row.created_at),
    startedAt: nullableText(row.started_at),
    completedAt: nullableText(row.completed_at),
    cancelledAt: nullableText(row.cancelled_at),
    failureCode: nullableText(row.failure_code),
    failureMessage: nullableText(row.failure_message),
  };
}

export function toNodeRun(row: Row): NodeRun {
  return {
    nodeRunId: text(row.node_run_id),
    workflowRunId: text(row.workflow_run_id),
    nodeId: text(row.node_id),
    nodeType: row.node_type as NodeType,
    agentId: nullableText(row.agent_id),
    agentVersionId: nullableText(row.agent_version_id),
    status: row.status as NodeRunStatus,
    input: parseNullableObject(row.input_json, "node input_json"),
    output: parseNullableObject(row.output_json, "node output_json"),
    attemptCount: Number(row.attempt_count),
    createdAt: text(row.created_at),
    startedAt: nullableText(row.started_at),
    completedAt: nullableText(row.completed_at),
    failureCode: nullableText(row.failure_code),
    failureMessage: nullableText(row.failure_message),
  };
}

export function toEvent(row: Row): RunEvent {
  return {
    eventId: text(row.event_id),
    workflowRunId: text(row.workflow_run_id),
    sequence: Number(row.sequence),
    eventType: text(row.event_type),
    nodeRunId: nullableText(row.node_run_id),
    createdAt: text(row.created_at),
    metadata: parseObject(row.metadata_json, "metadata_json"),
  };
}

export function toApproval(row: Row): ApprovalRequest {
  let payload: JsonValue;
  try {
    payload = JSON.parse(text(row.payload_json)) as JsonValue;
  } catch {
    throw new Error(`Corrupt payload_json for ${text(row.approval_request_id)}`);
  }
  return {
    approvalRequestId: text(row.approval_request_id),
    workflowRunId: text(row.workflow_run_id),
    nodeRunId: text(row.node_run_id),
    title: text(row.title),
    description: text(row.description),
    payload,
    status: row.status as ApprovalStatus,
    createdAt: text(row.created_at),
    decidedAt: nullableText(row.decided_at),
    comment: nullableText(row.comment),
  };
}

export const jsonOrNull = (value: JsonObject | null) =>
  value === null ? null : JSON.stringify(value);
