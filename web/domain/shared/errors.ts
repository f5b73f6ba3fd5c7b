// Every domain module derives its own pair of error classes from these bases. Each subclass sets
// `name` as a literal: class names do not survive minification, and pages may match on `name`.

/** A value broke one of the module's rules; nothing was written. */
export abstract class DomainValidationError extends Error {
  readonly code = "VALIDATION_ERROR";
  abstract override readonly name: string;
}

/** The database refused or failed; `cause` holds what the storage layer threw. */
export abstract class DomainStorageError extends Error {
  readonly code = "STORAGE_ERROR";
  abstract override readonly name: string;

  constructor(
    message: string,
    override readonly cause: unknown,
  ) {
    super(message, { cause });
  }
}

/** The constructor of a module's validation error, used by the shared field rules. */
export type ValidationErrorClass = new (message: string) => DomainValidationError;
