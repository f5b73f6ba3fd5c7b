export {
  MappingRuntimeError,
  PreflightError,
  TaskEngineError,
  ValidationRuntimeError,
} from "./engine-errors";
export { validateAgainstSchema, type SchemaViolation } from "./schema-validator";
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
  type InsertWorkOrderAndRun,
  type NodeClaim,
  type NodeCommit,
  type RecoveryResult,
  type RunUpdate,
} from "./sqlite-task-repository";
export { newRunEvent } from "./run-events";
