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

  constructor(
    message: string,
    code = "schema_validation_failed",
    /** The keyword outside the supported subset, for code "unsupported_schema_keyword". */
    readonly keyword?: string,
    /** The first violation, for code "schema_validation_failed". */
    readonly violation?: { keyword: string; path: string; missingProperty?: string },
  ) {
    super(message, code);
  }
}

/** The codes of a schema refused by the validator (the schema at fault, not the value). */
const SCHEMA_REFUSAL_CODES: ReadonlySet<string> = new Set([
  "invalid_schema",
  "unsupported_schema_form",
  "unsupported_schema_dialect",
  "unsupported_remote_ref",
  "unsupported_schema_keyword",
]);

export function isSchemaRefusalCode(code: string | null): boolean {
  return code !== null && SCHEMA_REFUSAL_CODES.has(code);
}

/**
 * The owner's words for a schema outside the supported subset. `what` names the schema, such as
 * "出力の形（outputSchema）"; `remedy` says where to mend it.
 */
export function schemaRefusalText(error: ValidationRuntimeError, what: string, remedy: string) {
  const fault = error.keyword
    ? `${what}に、使えない指定「${error.keyword}」があります。`
    : `${what}が、使える形になっていません（${error.message}）。`;
  return `${fault}使えるのは type、properties、required、additionalProperties、items、minLength、maxLength、minimum、maximum、enum、const と説明用の指定だけです。${remedy}`;
}
