import { DomainStorageError, DomainValidationError } from "../shared";

export class BusinessDesignValidationError extends DomainValidationError {
  override readonly name = "BusinessDesignValidationError";
}

export class BusinessDesignStorageError extends DomainStorageError {
  override readonly name = "BusinessDesignStorageError";
}
