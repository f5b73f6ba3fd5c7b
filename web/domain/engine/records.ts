// The task engine's records, as the page holds them. JSON columns are parsed; ids and times are
// text; every status is one of the lists below, which match the schema's CHECK lists.
import type { AgentDefinition, WorkflowDefinition } from "./definitions";

export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;
export type JsonObject = { [key: string]: JsonValue };

export const RUN_STATUSES = [
  "queued",
  "running",
  "waiting_input",
  "waiting_approval",
  "interrupted",
  "completed",
  "failed",
  "cancelled",
] as const;
export type RunStatus = (typeof RUN_STATUSES)[number];

export const NODE_RUN_STATUSES = [
  "pending",
  "ready",
  "running",
  "waiting_approval",
  "interrupted",
  "completed",
  "failed",
  "skipped",
  "cancelled",
] as const;
export type NodeRunStatus = (typeof NODE_RUN_STATUSES)[number];

export const ATTEMPT_STATUSES = [
  "running",
  "completed",
  "failed",
  "timed_out",
  "cancelled",
  "interrupted",
] as const;
export type AttemptStatus = (typeof ATTEMPT_STATUSES)[number];

export const APPROVAL_STATUSES = ["pending", "approved", "rejected", "cancelled"] as const;
export type ApprovalStatus = (typeof APPROVAL_STATUSES)[number];

export const NODE_TYPES = ["start", "agent", "human_approval", "end"] as const;
export type NodeType = (typeof NODE_TYPES)[number];

/** A `completed` or `cancelled` run never changes again; a `failed` one only through a retry. */
export const TERMINAL_RUN_STATUSES: readonly RunStatus[] = ["completed", "failed", "cancelled"];
/** Every status a run can be failed or cancelled from. */
export const OPEN_RUN_STATUSES: readonly RunStatus[] = [
  "queued",
  "running",
  "waiting_input",
  "waiting_approval",
  "interrupted",
];

export function isTerminalRunStatus(status: RunStatus): boolean {
  return TERMINAL_RUN_STATUSES.includes(status);
}

export interface WorkOrder {
  workOrderId: string;
  companyId: string;
  instruction: string;
  workflowId: string;
  workflowVersionId: string;
  workflowRunId: string | null;
  requestedBy: string;
  createdAt: string;
}

export interface AgentPin {
  nodeId: string;
  agentId: string;
  agentVersionId: string;
  agentDefinitionHash: string;
  agentDefinition: AgentDefinition;
}

export interface ExecutionSnapshot {
  workflowVersionId: string;
  workflowDefinitionHash: string;
  workflowDefinition: WorkflowDefinition;
  agentPins: AgentPin[];
  approvalPolicy: WorkflowDefinition["approvalPolicy"];
  failurePolicy: WorkflowDefinition["failurePolicy"];
  capturedAt: string;
}

export interface WorkflowRun {
  workflowRunId: string;
  companyId: string;
  workflowId: string;
  workflowVersionId: string;
  workOrderId: string | null;
  status: RunStatus;
  requestedBy: string;
  instruction: string;
  input: JsonObject;
  output: JsonObject | null;
  executionSnapshot: ExecutionSnapshot;
  idempotencyKey: string;
  createdAt: string;
  startedAt: string | null;
  completedAt: string | null;
  cancelledAt: string | null;
  failureCode: string | null;
  failureMessage: string | null;
}

export interface NodeRun {
  nodeRunId: string;
  workflowRunId: string;
  nodeId: string;
  nodeType: NodeType;
  agentId: string | null;
  agentVersionId: string | null;
  status: NodeRunStatus;
  input: JsonObject | null;
  output: JsonObject | null;
  attemptCount: number;
  createdAt: string;
  startedAt: string | null;
  completedAt: string | null;
  failureCode: string | null;
  failureMessage: string | null;
}

export interface NodeRunAttempt {
  attemptId: string;
  nodeRunId: string;
  attemptNumber: number;
  status: AttemptStatus;
  startedAt: string;
  completedAt: string | null;
  errorCode: string | null;
  errorMessage: string | null;
}

/** What one attempt's provider reply used; recorded with the attempt's outcome. */
export interface AttemptUsage {
  workflowRunId: string;
  nodeRunId: string;
  attemptNumber: number;
  providerId: string;
  modelId: string;
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
  recordedAt: string;
}

export const RUN_EVENT_TYPES = [
  "RUN_CREATED",
  "RUN_STARTED",
  "NODE_READY",
  "NODE_STARTED",
  "NODE_COMPLETED",
  "NODE_FAILED",
  "APPROVAL_REQUIRED",
  "APPROVAL_APPROVED",
  "APPROVAL_REJECTED",
  "RUN_COMPLETED",
  "RUN_FAILED",
  "RUN_CANCELLED",
  "RUN_RESUMED",
  "RUN_INTERRUPTED",
] as const;
export type RunEventType = (typeof RUN_EVENT_TYPES)[number];

export interface RunEvent {
  eventId: string;
  workflowRunId: string;
  sequence: number;
  eventType: string;
  nodeRunId: string | null;
  createdAt: string;
  metadata: JsonObject;
}

/** An event not stored yet: the store numbers it when it writes it. */
export interface NewRunEvent {
  eventId: string;
  runId: string;
  eventType: RunEventType;
  nodeRunId: string | null;
  createdAt: string;
  metadata: JsonObject;
}

export interface ApprovalRequest {
  approvalRequestId: string;
  workflowRunId: string;
  nodeRunId: string;
  title: string;
  description: string;
  payload: JsonValue;
  status: ApprovalStatus;
  createdAt: string;
  decidedAt: string | null;
  comment: string | null;
}
