// Checks the shape of a workflow graph and, given the pinned agents' schemas, its edge mappings.
// Issues come in a fixed order (the order of the checks below) so the pages list them stably.
import {
  propertyTypeOf,
  resolveNodeSchemas,
  schemaPropertyKeys,
  schemaRequiredKeys,
  typesCompatible,
} from "./node-schemas";
import type {
  AgentSchemaMap,
  GraphValidation,
  ValidationIssue,
  WorkflowDefinition,
  WorkflowNode,
} from "./workflow";

// Ids sort by UTF-16 code units, which is what the default sort compares.
const byId = (ids: string[]) => ids.sort();

export function validateWorkflowGraph(
  definition: WorkflowDefinition,
  agentSchemas?: AgentSchemaMap,
): GraphValidation {
  const issues: ValidationIssue[] = [];
  const issue = (code: string, message: string, path?: string) =>
    issues.push(path === undefined ? { code, message } : { code, message, path });

  // The first node with an id is the one the id stands for.
  const index = new Map<string, WorkflowNode>();
  for (const node of definition.nodes) {
    if (index.has(node.nodeId))
      issue("duplicate_node", `duplicate nodeId ${node.nodeId}`, node.nodeId);
    else index.set(node.nodeId, node);
  }

  const edgeIds = new Set<string>();
  const pairs = new Set<string>();
  for (const edge of definition.edges) {
    const pair = `${edge.fromNodeId}->${edge.toNodeId}`;
    if (edgeIds.has(edge.edgeId))
      issue("duplicate_edge", `duplicate edgeId ${edge.edgeId}`, edge.edgeId);
    if (pairs.has(pair)) issue("duplicate_edge_pair", `duplicate edge ${pair}`, edge.edgeId);
    if (edge.fromNodeId === edge.toNodeId) {
      issue("self_loop", `self-loop on ${edge.fromNodeId}`, edge.edgeId);
    }
    if (!index.has(edge.fromNodeId)) {
      issue("missing_from_node", `edge ${edge.edgeId} fromNode missing`, edge.edgeId);
    }
    if (!index.has(edge.toNodeId)) {
      issue("missing_to_node", `edge ${edge.edgeId} toNode missing`, edge.edgeId);
    }
    edgeIds.add(edge.edgeId);
    pairs.add(pair);
  }

  const starts = definition.nodes.filter((node) => node.type === "start");
  const ends = definition.nodes.filter((node) => node.type === "end");
  if (starts.length !== 1) {
    issue("start_count", `exactly one start node required (found ${starts.length})`);
  }
  if (ends.length !== 1) {
    issue("end_count", `exactly one end node required (found ${ends.length})`);
  }

  for (const edge of definition.edges) {
    if (index.get(edge.toNodeId)?.type === "start") {
      issue("incoming_to_start", "start must not have incoming edges", edge.edgeId);
    }
    if (index.get(edge.fromNodeId)?.type === "end") {
      issue("outgoing_from_end", "end must not have outgoing edges", edge.edgeId);
    }
  }

  const successors = new Map<string, string[]>();
  const inDegree = new Map<string, number>();
  for (const id of index.keys()) {
    successors.set(id, []);
    inDegree.set(id, 0);
  }
  for (const edge of definition.edges) {
    const from = successors.get(edge.fromNodeId);
    if (!from || !index.has(edge.toNodeId) || edge.fromNodeId === edge.toNodeId) continue;
    from.push(edge.toNodeId);
    inDegree.set(edge.toNodeId, inDegree.get(edge.toNodeId)! + 1);
  }
  for (const list of successors.values()) byId(list);
  const queue = byId([...index.keys()].filter((id) => inDegree.get(id) === 0));
  const order: string[] = [];
  while (queue.length > 0) {
    const id = queue.shift()!;
    order.push(id);
    for (const next of successors.get(id)!) {
      const remaining = inDegree.get(next)! - 1;
      inDegree.set(next, remaining);
      if (remaining === 0) {
        queue.push(next);
        byId(queue);
      }
    }
  }
  if (order.length < index.size) issue("cycle", "workflow graph contains a cycle");

  if (starts.length === 1) {
    const reached = new Set<string>();
    const stack = [starts[0].nodeId];
    while (stack.length > 0) {
      const id = stack.pop()!;
      if (reached.has(id)) continue;
      reached.add(id);
      stack.push(...(successors.get(id) ?? []));
    }
    for (const node of definition.nodes) {
      if (!reached.has(node.nodeId)) {
        issue("unreachable", `node ${node.nodeId} unreachable from start`, node.nodeId);
      }
    }
  }

  if (agentSchemas) checkMappings(definition, index, agentSchemas, issue);

  for (const node of definition.nodes) {
    if (node.type === "agent" && (!node.agentId || !node.agentVersionId)) {
      issue(
        "agent_pin_missing",
        `agent node ${node.nodeId} must pin agentId and agentVersionId`,
        node.nodeId,
      );
    }
  }

  return {
    ok: issues.length === 0,
    issues,
    topologicalOrder: order.length < index.size ? [] : order,
  };
}

function checkMappings(
  definition: WorkflowDefinition,
  index: Map<string, WorkflowNode>,
  agentSchemas: AgentSchemaMap,
  issue: (code: string, message: string, path?: string) => void,
): void {
  const schemasOf = (node: WorkflowNode) => resolveNodeSchemas(definition, node, agentSchemas);
  // An agent whose pinned version is unknown has no known keys, so nothing is checked against it.
  const knownKeys = (node: WorkflowNode, schema: unknown) =>
    node.type === "agent" && !agentSchemas.has(node.agentVersionId)
      ? new Set<string>()
      : schemaPropertyKeys(schema);

  // Per target node, the edges that map into each of its input keys.
  const mappedInto = new Map<string, Map<string, string[]>>();
  for (const edge of definition.edges) {
    const source = index.get(edge.fromNodeId);
    const target = index.get(edge.toNodeId);
    if (!source || !target) continue;
    const output = schemasOf(source).output;
    const input = schemasOf(target).input;
    const outputKeys = knownKeys(source, output);
    const inputKeys = knownKeys(target, input);
    for (const { fromKey, toKey } of edge.mapping) {
      const unknownOutput = outputKeys.size > 0 && !outputKeys.has(fromKey);
      const unknownInput = inputKeys.size > 0 && !inputKeys.has(toKey);
      if (unknownOutput) {
        issue(
          "mapping_unknown_output",
          `mapping fromKey "${fromKey}" not in source output`,
          edge.edgeId,
        );
      }
      if (unknownInput) {
        issue("mapping_unknown_input", `mapping toKey "${toKey}" not in target input`, edge.edgeId);
      }
      if (!unknownOutput && !unknownInput) {
        const fromType = propertyTypeOf(output, fromKey);
        const toType = propertyTypeOf(input, toKey);
        if (!typesCompatible(fromType, toType)) {
          issue(
            "mapping_type_mismatch",
            `mapping type mismatch ${fromKey}:${fromType} → ${toKey}:${toType}`,
            edge.edgeId,
          );
        }
      }
      const keys = mappedInto.get(target.nodeId) ?? new Map<string, string[]>();
      mappedInto.set(target.nodeId, keys);
      keys.set(toKey, [...(keys.get(toKey) ?? []), edge.edgeId]);
    }
  }

  for (const node of index.values()) {
    if (node.type === "start") continue;
    const keys = mappedInto.get(node.nodeId) ?? new Map<string, string[]>();
    for (const [key, edges] of keys) {
      if (edges.length > 1) {
        issue("mapping_conflict", `input "${key}" mapped by multiple incoming edges`, node.nodeId);
      }
    }
    const input = schemasOf(node).input;
    const inputKeys = knownKeys(node, input);
    if (inputKeys.size === 0) continue;
    for (const key of schemaRequiredKeys(input)) {
      if (inputKeys.has(key) && !keys.has(key)) {
        issue(
          "mapping_missing_required",
          `required input "${key}" not covered by incoming mappings`,
          node.nodeId,
        );
      }
    }
  }
}
