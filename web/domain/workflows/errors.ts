import { DomainStorageError, DomainValidationError } from "../shared";
import type { ValidationIssue } from "./workflow";

export class WorkflowValidationError extends DomainValidationError {
  override readonly name = "WorkflowValidationError";

  constructor(
    message: string,
    readonly issues: ValidationIssue[] = [],
  ) {
    super(message);
  }
}

export class WorkflowStorageError extends DomainStorageError {
  override readonly name = "WorkflowStorageError";
}
