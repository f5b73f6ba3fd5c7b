import { DomainStorageError, DomainValidationError } from "../shared";

export class AgentValidationError extends DomainValidationError {
  override readonly name = "AgentValidationError";
}

export class AgentStorageError extends DomainStorageError {
  override readonly name = "AgentStorageError";
}
