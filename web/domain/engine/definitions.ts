// The parts of workflow and agent definitions the engine reads.
import type { JsonObject } from "./records";

export interface EdgeMapping {
  fromKey: string;
  toKey: string;
}

export interface WorkflowEdge {
  edgeId: string;
  fromNodeId: string;
  toNodeId: string;
  mapping: EdgeMapping[];
  condition: string | null;
  label: string;
}

export interface WorkflowNode {
  nodeId: string;
  type: "start" | "end" | "agent" | "human_approval";
  label: string;
  agentId?: string;
  agentVersionId?: string;
  title?: string;
  description?: string;
}

export interface WorkflowDefinition {
  name: string;
  purpose: string;
  inputSchema: JsonObject;
  outputSchema: JsonObject;
  nodes: WorkflowNode[];
  edges: WorkflowEdge[];
  approvalPolicy: { requireHumanApprovalForHighRisk: boolean; notes: string };
  failurePolicy: { onNodeFailure: "stop" | "continue_with_flag"; notes: string };
  metadata: JsonObject;
}

export interface AgentDefinition {
  name: string;
  instructions: string;
  inputSchema: JsonObject;
  outputSchema: JsonObject;
  [field: string]: unknown;
}
