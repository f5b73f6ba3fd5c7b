export { newEngineId, newId } from "./ids";
export { nowIso } from "./time";
export { stableStringify } from "./canonical-json";
export { sha256Hex } from "./hash";
export { optionalText, requiredText, textLength, trimText } from "./text";
export {
  DomainStorageError,
  DomainValidationError,
  storageStep,
  type StorageErrorClass,
  type ValidationErrorClass,
} from "./errors";
export type { AppSqlClient, PlannedWrite, Row, RowsAffected, SqlStatement } from "./sql";
export { prefixedPart, qualifiedColumns } from "./joined-rows";
export { versionsAfterActivation } from "./activation";
