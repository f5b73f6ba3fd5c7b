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

/** The constructor of a module's storage error. */
export type StorageErrorClass = new (message: string, cause: unknown) => DomainStorageError;

/**
 * Runs one storage step and turns any failure (a host rejection, a row that fails its record
 * check) into the module's storage error with `message`, keeping the failure as `cause`.
 */
export async function storageStep<T>(
  StorageError: StorageErrorClass,
  message: string,
  step: () => Promise<T>,
): Promise<T> {
  try {
    return await step();
  } catch (cause) {
    throw new StorageError(message, cause);
  }
}
