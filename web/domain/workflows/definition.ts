import { requiredText, sha256Hex, stableStringify, trimText } from "../shared";
import { WorkflowValidationError } from "./errors";
import {
  FAILURE_POLICIES,
  WORKFLOW_LIMITS as LIMITS,
  type EdgeMapping,
  type FailurePolicy,
  type JsonObject,
  type WorkflowDefinition,
  type WorkflowEdge,
  type WorkflowNode,
} from "./workflow";

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Required text: not text, or blank after trimming, reads "is required"; returns it trimmed. */
export function requiredField(value: unknown, label: string, max: number): string {
  return requiredText(
    typeof value === "string" ? value : null,
    label,
    max,
    WorkflowValidationError,
  );
}

/** Descriptive text is cut to its limit rather than refused; non-text reads as empty. */
function cutText(value: unknown, max: number, trim = true): string {
  if (typeof value !== "string") return "";
  return (trim ? trimText(value) : value).slice(0, max);
}

function objectField(value: unknown, label: string): JsonObject {
  if (!isJsonObject(value)) throw new WorkflowValidationError(`${label} must be an object`);
  return value;
}

function listField(value: unknown, message: string): unknown[] {
  if (!Array.isArray(value)) throw new WorkflowValidationError(message);
  return value;
}

const objectSchema = (): JsonObject => ({ type: "object" });

/** The definition in stored key order, checked and trimmed; throws WorkflowValidationError. */
export function normalizeWorkflowDefinition(value: unknown): WorkflowDefinition {
  if (!isJsonObject(value)) throw new WorkflowValidationError("definition must be an object");
  const nodes = listField(value.nodes, "nodes must be an array");
  const edges = listField(value.edges, "edges must be an array");
  const approvalPolicy = objectField(value.approvalPolicy ?? {}, "approvalPolicy");
  const failurePolicy = objectField(value.failurePolicy ?? {}, "failurePolicy");
  const onNodeFailure = failurePolicy.onNodeFailure ?? "stop";
  if (!FAILURE_POLICIES.includes(onNodeFailure as FailurePolicy)) {
    throw new WorkflowValidationError("failurePolicy.onNodeFailure invalid");
  }
  return {
    name: requiredField(value.name, "name", LIMITS.name),
    purpose: requiredField(value.purpose, "purpose", LIMITS.longText),
    inputSchema: objectField(value.inputSchema ?? objectSchema(), "inputSchema"),
    outputSchema: objectField(value.outputSchema ?? objectSchema(), "outputSchema"),
    nodes: nodes.map(normalizeNode),
    edges: edges.map(normalizeEdge),
    approvalPolicy: {
      requireHumanApprovalForHighRisk: approvalPolicy.requireHumanApprovalForHighRisk === true,
      notes: cutText(approvalPolicy.notes, LIMITS.longText, false),
    },
    failurePolicy: {
      onNodeFailure: onNodeFailure as FailurePolicy,
      notes: cutText(failurePolicy.notes, LIMITS.longText, false),
    },
    metadata: objectField(value.metadata ?? {}, "metadata"),
  };
}

function normalizeNode(value: unknown): WorkflowNode {
  if (!isJsonObject(value)) throw new WorkflowValidationError("node must be an object");
  const nodeId = requiredField(value.nodeId, "nodeId", LIMITS.id);
  const label = cutText(value.label, LIMITS.name) || nodeId;
  const type = value.type;
  switch (type) {
    case "start":
    case "end":
      return { nodeId, type, label };
    case "agent":
      return {
        nodeId,
        type,
        label,
        agentId: requiredField(value.agentId, "agentId", LIMITS.id),
        agentVersionId: requiredField(value.agentVersionId, "agentVersionId", LIMITS.id),
      };
    case "human_approval":
      return {
        nodeId,
        type,
        label,
        title: requiredField(value.title ?? label, "title", LIMITS.name),
        description: cutText(value.description, LIMITS.longText),
        approvalType: requiredField(
          value.approvalType ?? "general",
          "approvalType",
          LIMITS.approvalType,
        ),
        required: value.required === undefined || Boolean(value.required),
      };
    default:
      throw new WorkflowValidationError(`unsupported node type: ${String(type)}`);
  }
}

function normalizeEdge(value: unknown): WorkflowEdge {
  if (!isJsonObject(value)) throw new WorkflowValidationError("edge must be an object");
  const edgeId = requiredField(value.edgeId, "edgeId", LIMITS.id);
  const fromNodeId = requiredField(value.fromNodeId, "fromNodeId", LIMITS.id);
  const toNodeId = requiredField(value.toNodeId, "toNodeId", LIMITS.id);
  const mapping = listField(value.mapping ?? [], "edge.mapping must be an array").map(
    (entry): EdgeMapping => {
      if (!isJsonObject(entry))
        throw new WorkflowValidationError("mapping entry must be an object");
      return {
        fromKey: requiredField(entry.fromKey, "mapping.fromKey", LIMITS.id),
        toKey: requiredField(entry.toKey, "mapping.toKey", LIMITS.id),
      };
    },
  );
  const condition =
    value.condition === undefined || value.condition === null
      ? null
      : requiredField(value.condition, "condition", LIMITS.condition);
  return {
    edgeId,
    fromNodeId,
    toNodeId,
    mapping,
    condition,
    label: cutText(value.label, LIMITS.name),
  };
}

/**
 * A new workflow's definition: absent parts filled in, then normalised. Unlike a definition
 * that merely omits it, a new workflow asks for human approval of high-risk work.
 */
export function defaultWorkflowDefinition(
  partial: Partial<WorkflowDefinition>,
): WorkflowDefinition {
  const emptySchema = () => ({ type: "object", properties: {} });
  return normalizeWorkflowDefinition({
    name: partial.name ?? "New Workflow",
    purpose: partial.purpose ?? "Purpose pending",
    inputSchema: partial.inputSchema ?? emptySchema(),
    outputSchema: partial.outputSchema ?? emptySchema(),
    nodes: partial.nodes ?? [
      { nodeId: "node_start", type: "start", label: "START" },
      { nodeId: "node_end", type: "end", label: "END" },
    ],
    edges: partial.edges ?? [
      {
        edgeId: "edge_start_end",
        fromNodeId: "node_start",
        toNodeId: "node_end",
        mapping: [],
        condition: null,
        label: "",
      },
    ],
    approvalPolicy: partial.approvalPolicy ?? { requireHumanApprovalForHighRisk: true, notes: "" },
    failurePolicy: partial.failurePolicy ?? { onNodeFailure: "stop", notes: "" },
    metadata: partial.metadata ?? {},
  });
}

/** sha256 of the canonical JSON of the normalised definition: what activation and runs compare. */
export function workflowDefinitionHash(definition: unknown): Promise<string> {
  return sha256Hex(stableStringify(normalizeWorkflowDefinition(definition)));
}
