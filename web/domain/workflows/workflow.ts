// Records of workflows: a named procedure of the company, kept as versioned definitions of a
// directed acyclic graph from one start node to one end node.

export const WORKFLOW_LIFECYCLE_STATUSES = ["draft", "active", "paused", "archived"] as const;
export type WorkflowLifecycleStatus = (typeof WORKFLOW_LIFECYCLE_STATUSES)[number];

export const WORKFLOW_VERSION_STATUSES = ["draft", "candidate", "active", "superseded"] as const;
export type WorkflowVersionStatus = (typeof WORKFLOW_VERSION_STATUSES)[number];

export const NODE_TYPES = ["start", "end", "agent", "human_approval"] as const;
export type NodeType = (typeof NODE_TYPES)[number];

export const FAILURE_POLICIES = ["stop", "continue_with_flag"] as const;
export type FailurePolicy = (typeof FAILURE_POLICIES)[number];

/** Length limits, in UTF-16 code units of the trimmed text. */
export const WORKFLOW_LIMITS = {
  name: 160,
  longText: 4000,
  id: 120,
  approvalType: 80,
  condition: 500,
  semanticVersion: 32,
} as const;

export type JsonObject = Record<string, unknown>;

export interface Workflow {
  workflowId: string;
  companyId: string;
  name: string;
  description: string;
  lifecycleStatus: WorkflowLifecycleStatus;
  activeVersionId: string | null;
  createdAt: string;
  updatedAt: string;
  schemaVersion: 1;
}

export interface WorkflowVersion {
  workflowVersionId: string;
  workflowId: string;
  semanticVersion: string;
  definition: WorkflowDefinition;
  versionStatus: WorkflowVersionStatus;
  definitionHash: string;
  createdAt: string;
  activatedAt: string | null;
  /** The template a definition was made from; copies inherit it, nothing else sets it. */
  templateSource: string | null;
}

/** A workflow and all its versions, oldest first. */
export interface WorkflowDetail {
  workflow: Workflow;
  versions: WorkflowVersion[];
}

interface NodeBase {
  nodeId: string;
  label: string;
}

export interface StartNode extends NodeBase {
  type: "start";
}

export interface EndNode extends NodeBase {
  type: "end";
}

/** Work done by one exact agent version: the pin. */
export interface AgentNode extends NodeBase {
  type: "agent";
  agentId: string;
  agentVersionId: string;
}

export interface HumanApprovalNode extends NodeBase {
  type: "human_approval";
  title: string;
  description: string;
  approvalType: string;
  required: boolean;
}

export type WorkflowNode = StartNode | EndNode | AgentNode | HumanApprovalNode;

/** Copies one output value of the edge's source into the input of its target. */
export interface EdgeMapping {
  fromKey: string;
  toKey: string;
}

export interface WorkflowEdge {
  edgeId: string;
  fromNodeId: string;
  toNodeId: string;
  mapping: EdgeMapping[];
  /** Stored, but a version with any condition cannot be run. */
  condition: string | null;
  label: string;
}

/** Stored with its keys in this order. */
export interface WorkflowDefinition {
  name: string;
  purpose: string;
  inputSchema: JsonObject;
  outputSchema: JsonObject;
  nodes: WorkflowNode[];
  edges: WorkflowEdge[];
  approvalPolicy: { requireHumanApprovalForHighRisk: boolean; notes: string };
  failurePolicy: { onNodeFailure: FailurePolicy; notes: string };
  metadata: JsonObject;
}

/** One `workflow_agent_dependencies` row: the pin of one agent node, kept flat. */
export interface WorkflowAgentDependency {
  workflowVersionId: string;
  nodeId: string;
  agentId: string;
  agentVersionId: string;
}

export interface ValidationIssue {
  code: string;
  message: string;
  /** The node or edge id; absent for graph-wide issues. */
  path?: string;
}

export interface GraphValidation {
  ok: boolean;
  issues: ValidationIssue[];
  /** Node ids; empty when the graph is not acyclic. */
  topologicalOrder: string[];
}

/** The input and output schema of one agent version. */
export interface AgentSchemas {
  inputSchema: JsonObject;
  outputSchema: JsonObject;
}

/** Agent schemas keyed by agent version id. */
export type AgentSchemaMap = ReadonlyMap<string, AgentSchemas>;

export type PinStatus = "ready" | "needs_review" | "blocked";

export interface AgentPinStatus {
  nodeId: string;
  agentId: string;
  agentVersionId: string;
  label: string;
  status: PinStatus;
  detail: string;
}

export type PreviewOverall = "READY" | "NEEDS_REVIEW" | "BLOCKED";

export interface WorkflowPreview {
  workflowName: string;
  semanticVersion: string;
  steps: { order: number; kind: NodeType | "unknown"; label: string }[];
  dependencies: AgentPinStatus[];
  overall: PreviewOverall;
  validation: GraphValidation;
}
