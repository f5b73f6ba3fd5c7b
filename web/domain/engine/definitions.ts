// The definitions a run pins: the workflow's and those of its agents.
export type { AgentDefinition } from "../agents";
export type { EdgeMapping, WorkflowDefinition, WorkflowEdge, WorkflowNode } from "../workflows";
