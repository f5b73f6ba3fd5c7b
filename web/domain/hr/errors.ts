import { DomainStorageError, DomainValidationError } from "../shared";

export class HrValidationError extends DomainValidationError {
  override readonly name = "HrValidationError";
}

export class HrStorageError extends DomainStorageError {
  override readonly name = "HrStorageError";
}
