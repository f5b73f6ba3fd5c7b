import { DomainStorageError } from "../shared";

export class GuidedStorageError extends DomainStorageError {
  override readonly name = "GuidedStorageError";
}
