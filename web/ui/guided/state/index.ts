export * from "../../../domain/guided/records";
export { newJobId, withApproval } from "../../../domain/guided";
export * from "./writer-mode";
export * from "./practice";
export * from "./ladder";
export * from "./guided-text";
export * from "./real-ai";
