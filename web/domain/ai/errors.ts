import { DomainStorageError, DomainValidationError } from "../shared";

export class ProviderSettingsValidationError extends DomainValidationError {
  override readonly name = "ProviderSettingsValidationError";
}

export class ProviderSettingsStorageError extends DomainStorageError {
  override readonly name = "ProviderSettingsStorageError";
}
