// The argument records of the run store's writes. A status field names the status the caller
// read; the write must find its row there, or it lost a race.
import type {
  ApprovalRequest,
  AttemptStatus,
  AttemptUsage,
  JsonObject,
  NewRunEvent,
  NodeRun,
  NodeRunAttempt,
  NodeRunStatus,
  RunStatus,
  WorkflowRun,
  WorkOrder,
} from "./records";

/** With `whileRunIn`, a write to a node run holds only while its run is in one of those statuses. */
export interface RunGuarded {
  whileRunIn?: readonly RunStatus[];
}

/** A node run's status as the write that depends on it was judged. */
export interface JudgedStatus {
  nodeRunId: string;
  status: NodeRunStatus;
}

/**
 * With `whileNodesIn`, a node's first write holds only while each node run named is still in
 * the status it was judged on (its predecessors, whose statuses made it ready, and the node runs
 * a retry could reopen).
 */
export interface PredecessorGuarded {
  whileNodesIn?: readonly JudgedStatus[];
}

export interface NodeClaim extends RunGuarded, PredecessorGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  nextStatus: NodeRunStatus;
  /** Kept as stored when absent. */
  startedAt?: string;
}

export interface AttemptResult {
  attemptId: string;
  status: AttemptStatus;
  completedAt: string;
  errorCode?: string | null;
  errorMessage?: string | null;
}

/** A field left undefined is not touched; one given as null is cleared. */
export interface NodeCommit extends RunGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  status: NodeRunStatus;
  input?: JsonObject | null;
  output?: JsonObject | null;
  completedAt?: string | null;
  failureCode?: string | null;
  failureMessage?: string | null;
  attempt?: AttemptResult;
}

/** A field left undefined is not touched; one given as null is cleared. */
export interface RunUpdate {
  runId: string;
  expectedStatuses: readonly RunStatus[];
  status: RunStatus;
  startedAt?: string | null;
  completedAt?: string | null;
  cancelledAt?: string | null;
  output?: JsonObject | null;
  failureCode?: string | null;
  failureMessage?: string | null;
}

export interface AttemptUpdate {
  attemptId: string;
  expectedStatus: AttemptStatus;
  status: AttemptStatus;
  completedAt: string;
  errorCode?: string | null;
  errorMessage?: string | null;
}

export interface InsertWorkOrderAndRun {
  workOrder: WorkOrder;
  run: WorkflowRun;
  nodeRuns: NodeRun[];
  createdEvent: { eventId: string; createdAt: string; metadata: JsonObject };
}

export interface ClaimAgentNode extends RunGuarded, PredecessorGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  startedAt: string;
  attemptCount: number;
  attempt: NodeRunAttempt;
  event: NewRunEvent;
}

export interface EnterApproval extends PredecessorGuarded {
  nodeRunId: string;
  expectedStatus: NodeRunStatus;
  nodeInput: JsonObject;
  startedAt: string;
  approval: ApprovalRequest;
  runId: string;
  runExpectedStatuses: readonly RunStatus[];
  events: NewRunEvent[];
}

export interface CompleteApproval {
  approvalRequestId: string;
  decision: "approved" | "rejected";
  decidedAt: string;
  comment: string | null;
  nodeRunId: string;
  nodeExpectedStatus: NodeRunStatus;
  nodeStatus: NodeRunStatus;
  nodeOutput: JsonObject;
  nodeCompletedAt: string;
  nodeFailureCode?: string | null;
  nodeFailureMessage?: string | null;
  runId: string;
  runExpectedStatuses: readonly RunStatus[];
  runStatus: RunStatus;
  events: NewRunEvent[];
}

export interface RejectApprovalAndCancel {
  approvalRequestId: string;
  decidedAt: string;
  comment: string | null;
  nodeRunId: string;
  nodeExpectedStatus: NodeRunStatus;
  nodeOutput: JsonObject;
  nodeFailureCode: string;
  nodeFailureMessage: string;
  runId: string;
  runExpectedStatuses: readonly RunStatus[];
  cancelledAt: string;
  cancelNodeStatuses: readonly NodeRunStatus[];
  failureCode: string;
  failureMessage: string;
  events: NewRunEvent[];
}

export interface CancelRun {
  runId: string;
  expectedStatuses: readonly RunStatus[];
  cancelledAt: string;
  cancelNodeStatuses: readonly NodeRunStatus[];
  event: NewRunEvent;
}

/** A node's settling write, with what the same batch carries along. */
export interface NodeOutcome {
  /** A run update (with its events) written first, such as a queued run's move to running. */
  opening?: { run: RunUpdate; events: NewRunEvent[] };
  /** A node that runs no executor is claimed in the batch that completes it. */
  claim?: NodeClaim;
  node: NodeCommit;
  run?: RunUpdate;
  events: NewRunEvent[];
  /** The provider usage of the attempt this commit settles. */
  usage?: AttemptUsage;
  /** Successors this outcome makes ready, each with its event, after the node's own events. */
  promotions?: { claim: NodeClaim; event: NewRunEvent }[];
  /** The next node's first write, last. */
  next?: NextNodeWrite;
}

/** A node's first write when it rides in the batch of the outcome before it. */
export type NextNodeWrite =
  | { kind: "agent"; claim: ClaimAgentNode }
  | { kind: "approval"; entry: EnterApproval }
  | { kind: "completion"; outcome: NodeOutcome };

export interface RecoveryResult {
  runIds: string[];
  nodeRunIds: string[];
}
