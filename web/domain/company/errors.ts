import { DomainStorageError, DomainValidationError } from "../shared";

export class CompanyValidationError extends DomainValidationError {
  override readonly name = "CompanyValidationError";
}

export class CompanyStorageError extends DomainStorageError {
  override readonly name = "CompanyStorageError";
}
