export * from "./hr";
export { HrStorageError, HrValidationError } from "./errors";
export { RuleBasedRecommendationProvider } from "./rule-based-provider";
export { SqliteHrRepository, type AcceptOutcome } from "./sqlite-hr-repository";
export { HrService } from "./hr-service";
