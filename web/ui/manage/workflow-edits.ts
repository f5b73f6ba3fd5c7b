// Edits of a workflow draft's working copy in the graph editor. Each edit returns the changed
// definition and the message to show, or refuses with the text the owner sees.
import {
  schemaPropertyKeys,
  type EdgeMapping,
  type WorkflowDefinition,
  type WorkflowEdge,
  type WorkflowNode,
} from "../../domain/workflows";

export class GraphEditRefused extends Error {
  override name = "GraphEditRefused";
}

export interface GraphEdit {
  definition: WorkflowDefinition;
  message: string;
}

/** Prefix, time in milliseconds and six random hexadecimal digits. */
export function newGraphId(prefix: string): string {
  const random = Math.floor(Math.random() * 0x1000000)
    .toString(16)
    .padStart(6, "0");
  return `${prefix}_${Date.now()}_${random}`;
}

export interface AgentOption {
  agentId: string;
  agentVersionId: string;
  /** Display name, " (", active version id, ")". */
  label: string;
}

/** The option label up to " (", or "Agent" when that is empty. */
const optionName = (label: string) => label.split(" (")[0]!.trim() || "Agent";

export function addAgentNode(
  definition: WorkflowDefinition,
  option: AgentOption | undefined,
): GraphEdit {
  if (!option) throw new GraphEditRefused("勤務中のAI社員を選択してください");
  const nodeId = newGraphId("node_agent");
  const node: WorkflowNode = {
    nodeId,
    type: "agent",
    label: optionName(option.label),
    agentId: option.agentId,
    agentVersionId: option.agentVersionId,
  };
  return {
    definition: { ...definition, nodes: [...definition.nodes, node] },
    message: `Agent ノード ${nodeId} を追加しました（保存してください）`,
  };
}

export function addApprovalNode(definition: WorkflowDefinition, title: string): GraphEdit {
  const nodeId = newGraphId("node_approval");
  const text = title.trim() || "承認";
  const node: WorkflowNode = {
    nodeId,
    type: "human_approval",
    label: text,
    title: text,
    description: "",
    approvalType: "general",
    required: true,
  };
  return {
    definition: { ...definition, nodes: [...definition.nodes, node] },
    message: `承認ノード ${nodeId} を追加しました（保存してください）`,
  };
}

/** Start and end stay; any other node goes with every edge from or to it. */
export function removeNode(definition: WorkflowDefinition, node: WorkflowNode): GraphEdit {
  if (node.type === "start" || node.type === "end") {
    throw new GraphEditRefused("Start / End ノードは削除できません");
  }
  const id = node.nodeId;
  return {
    definition: {
      ...definition,
      nodes: definition.nodes.filter((other) => other.nodeId !== id),
      edges: definition.edges.filter((edge) => edge.fromNodeId !== id && edge.toNodeId !== id),
    },
    message: `ノード ${id} と関連エッジを削除しました（保存してください）`,
  };
}

export function addEdge(definition: WorkflowDefinition, from: string, to: string): GraphEdit {
  if (!from || !to) throw new GraphEditRefused("from / to ノードを選択してください");
  if (from === to) throw new GraphEditRefused("自己ループは追加できません");
  const edge: WorkflowEdge = {
    edgeId: newGraphId("edge"),
    fromNodeId: from,
    toNodeId: to,
    mapping: [],
    condition: null,
    label: "",
  };
  return {
    definition: { ...definition, edges: [...definition.edges, edge] },
    message: `エッジ ${from} → ${to} を追加しました（保存してください）`,
  };
}

export function removeEdge(definition: WorkflowDefinition, edgeId: string): GraphEdit {
  return {
    definition: { ...definition, edges: definition.edges.filter((edge) => edge.edgeId !== edgeId) },
    message: `エッジ ${edgeId} を削除しました（保存してください）`,
  };
}

/** The definition with one edge's mapping replaced. */
export function withMapping(
  definition: WorkflowDefinition,
  edgeId: string,
  mapping: EdgeMapping[],
): WorkflowDefinition {
  return {
    ...definition,
    edges: definition.edges.map((edge) => (edge.edgeId === edgeId ? { ...edge, mapping } : edge)),
  };
}

export function addMapping(
  definition: WorkflowDefinition,
  edgeId: string,
  fromKey: string,
  toKey: string,
): GraphEdit {
  const from = fromKey.trim();
  const to = toKey.trim();
  if (!from || !to) throw new GraphEditRefused("fromKey / toKey を入力してください");
  const edge = definition.edges.find((candidate) => candidate.edgeId === edgeId)!;
  return {
    definition: withMapping(definition, edgeId, [...edge.mapping, { fromKey: from, toKey: to }]),
    message: `マッピング ${from} → ${to} を追加しました（保存してください）`,
  };
}

/** Input and output property names of each agent version, by version id. */
export type AgentKeys = ReadonlyMap<string, { input: string[]; output: string[] }>;

export function keysOfSchemas(input: unknown, output: unknown) {
  return { input: [...schemaPropertyKeys(input)], output: [...schemaPropertyKeys(output)] };
}

/** Keys a node offers to the edges leaving it. */
export function fromSuggestions(
  node: WorkflowNode | undefined,
  definition: WorkflowDefinition,
  agents: AgentKeys,
): string[] {
  switch (node?.type) {
    case "start":
      return [...schemaPropertyKeys(definition.inputSchema)];
    case "agent":
      return agents.get(node.agentVersionId)?.output ?? [];
    case "human_approval":
      return ["payload", "approved", "comment"];
    default:
      return [];
  }
}

/** Keys a node takes from the edges reaching it. */
export function toSuggestions(
  node: WorkflowNode | undefined,
  definition: WorkflowDefinition,
  agents: AgentKeys,
): string[] {
  switch (node?.type) {
    case "end":
      return [...schemaPropertyKeys(definition.outputSchema)];
    case "agent":
      return agents.get(node.agentVersionId)?.input ?? [];
    case "human_approval":
      return ["summary", "payload"];
    default:
      return [];
  }
}
