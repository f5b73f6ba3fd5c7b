import { DomainStorageError, DomainValidationError } from "../shared";

export class UsageValidationError extends DomainValidationError {
  override readonly name = "UsageValidationError";
}

export class UsageStorageError extends DomainStorageError {
  override readonly name = "UsageStorageError";
}
