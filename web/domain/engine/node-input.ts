// Readiness and input assembly: a node's input is built only from the outputs of its completed
// predecessors, through the mappings of its incoming edges.
import type { WorkflowDefinition, WorkflowEdge } from "./definitions";
import { MappingRuntimeError } from "./engine-errors";
import type { JsonObject, JsonValue, NodeRun, NodeRunStatus } from "./records";

/** Keys tried, in order, when a mapping reads a key the source output lacks. */
export const OUTPUT_KEY_ALIASES: Readonly<Record<string, readonly string[]>> = {
  draft: ["article", "body", "text", "content", "payload"],
  article: ["draft", "body", "text", "content"],
  inputDraft: ["payload", "draft", "article", "body", "text"],
  payload: ["draft", "article", "body", "text", "content"],
  title: ["headline", "name"],
  headline: ["title"],
};

const has = (object: JsonObject, key: string) => Object.prototype.hasOwnProperty.call(object, key);

/** The key itself when present (whatever its value, null included), else its first alias. */
export function resolveOutputKey(output: JsonObject, key: string): { value: JsonValue } | null {
  for (const candidate of [key, ...(OUTPUT_KEY_ALIASES[key] ?? [])]) {
    if (has(output, candidate)) return { value: output[candidate] };
  }
  return null;
}

function incomingEdges(definition: WorkflowDefinition, nodeId: string): WorkflowEdge[] {
  return definition.edges.filter((edge) => edge.toNodeId === nodeId);
}

/**
 * Ready when every incoming edge's source is completed or skipped, or failed while the first
 * edge from it to this node maps nothing (it only ordered the two nodes).
 */
export function isNodeReady(
  definition: WorkflowDefinition,
  nodeId: string,
  statusByNode: ReadonlyMap<string, NodeRunStatus>,
): boolean {
  return incomingEdges(definition, nodeId).every((edge) => {
    const status = statusByNode.get(edge.fromNodeId);
    if (status === "completed" || status === "skipped") return true;
    if (status !== "failed") return false;
    const first = definition.edges.find(
      (candidate) => candidate.fromNodeId === edge.fromNodeId && candidate.toNodeId === nodeId,
    );
    return (first?.mapping.length ?? 0) === 0;
  });
}

/** Only mapped keys reach the input; a key supplied by two edges is refused. */
export function buildNodeInput(
  definition: WorkflowDefinition,
  nodeId: string,
  nodeRuns: readonly NodeRun[],
): JsonObject {
  const byNode = new Map(nodeRuns.map((node) => [node.nodeId, node]));
  const input: JsonObject = {};
  for (const edge of incomingEdges(definition, nodeId)) {
    const source = byNode.get(edge.fromNodeId);
    if (source?.status === "failed" && edge.mapping.length === 0) continue;
    if (source?.status !== "completed" || source.output === null) {
      throw new MappingRuntimeError(
        `predecessor ${edge.fromNodeId} has no output for edge ${edge.edgeId}`,
      );
    }
    const supplied: JsonObject = {};
    for (const { fromKey, toKey } of edge.mapping) {
      const found = resolveOutputKey(source.output, fromKey);
      if (!found)
        throw new MappingRuntimeError(`mapping fromKey "${fromKey}" missing in source output`);
      supplied[toKey] = found.value;
    }
    for (const [key, value] of Object.entries(supplied)) {
      if (has(input, key))
        throw new MappingRuntimeError(`input "${key}" mapped by multiple edges at runtime`);
      input[key] = value;
    }
  }
  return input;
}
