export * from "./records";
export * from "./guided-store";
export * from "./practice";
export * from "./ladder";
export * from "./guided-text";
export * from "./real-ai";
