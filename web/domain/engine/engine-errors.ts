// Errors the task engine throws. Each sets `name` as a literal (class names do not survive
// minification) and carries a `code` that callers branch on; pages show `message` as it is.

/** An engine operation was refused; `code` says why. */
export class TaskEngineError extends Error {
  override readonly name: string = "TaskEngineError";

  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
  }
}

/** A run cannot be started. */
export class PreflightError extends TaskEngineError {
  override readonly name = "PreflightError";

  constructor(message: string, code = "preflight_failed") {
    super(message, code);
  }
}

/** A node's input cannot be assembled from the outputs of its predecessors. */
export class MappingRuntimeError extends TaskEngineError {
  override readonly name = "MappingRuntimeError";

  constructor(message: string) {
    super(message, "mapping_runtime_error");
  }
}

/**
 * A schema was refused or a value violates it. Only "schema_validation_failed" means the value
 * is at fault; every other code means the schema itself is.
 */
export class ValidationRuntimeError extends TaskEngineError {
  override readonly name = "ValidationRuntimeError";

  constructor(message: string, code = "schema_validation_failed") {
    super(message, code);
  }
}
