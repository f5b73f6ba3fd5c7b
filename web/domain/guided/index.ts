export * from "./records";
export { GuidedStorageError } from "./errors";
export { GuidedStore, newGuidedId, newJobId, slotOfJobId, withApproval } from "./guided-store";
export { readPageStorageRecords, type PageStorage } from "./page-storage-records";
export { SqliteGuidedRepository, type StoredGuidedRecords } from "./sqlite-guided-repository";
