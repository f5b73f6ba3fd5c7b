export {
  MappingRuntimeError,
  PreflightError,
  schemaRefusalText,
  TaskEngineError,
  ValidationRuntimeError,
} from "./engine-errors";
export { schemaRefusal, validateAgainstSchema, type SchemaViolation } from "./schema-validator";
export * from "./records";
export type {
  AgentDefinition,
  EdgeMapping,
  WorkflowDefinition,
  WorkflowEdge,
  WorkflowNode,
} from "./definitions";
export { isLostRace, RowsAffectedMismatchError, unlessLostRace } from "./lost-race";
export {
  SqliteTaskRepository,
  type AttemptResult,
  type AttemptUpdate,
  type ClaimAgentNode,
  type EnterApproval,
  type InsertWorkOrderAndRun,
  type JudgedStatus,
  type NodeClaim,
  type NodeCommit,
  type RecordWithRun,
  type RecoveryResult,
  type RunUpdate,
} from "./sqlite-task-repository";
export { newRunEvent } from "./run-events";
export { buildNodeInput, isNodeReady, OUTPUT_KEY_ALIASES, resolveOutputKey } from "./node-input";
export {
  runExecutorWithTimeout,
  type AgentExecutor,
  type ExecutionRequest,
  type ExecutionResult,
  type ReplyUsage,
  type RunContext,
} from "./agent-executor";
export {
  subscribePersistenceFailures,
  type PersistenceFailure,
  type PersistenceFailureListener,
} from "./persistence-failures";
export { MAX_ROUNDS } from "./run-processor";
export { resolveIdempotencyKey, type WorkOrderRequest } from "./run-start";
export {
  DEFAULT_MAX_ATTEMPTS,
  DEFAULT_TIMEOUT_MS,
  TaskEngine,
  type TaskEngineOptions,
} from "./task-engine";
