export * from "./usage";
export { UsageStorageError, UsageValidationError } from "./errors";
export { SqliteUsageRepository, type KeyedModelTokens } from "./sqlite-usage-repository";
export { UsageService, type PriceInput, type RunCost, type SpendSummary } from "./usage-service";
