// Agent pins: whether each agent node's pinned version can run, and the preview built from them.
import type { Agent, AgentDefinition, AgentVersion } from "../agents";
import type {
  AgentNode,
  AgentPinStatus,
  GraphValidation,
  PreviewOverall,
  WorkflowAgentDependency,
  WorkflowDefinition,
  WorkflowPreview,
} from "./workflow";

/** What a pin check reads of the stored agent. */
export type PinnedAgent = Pick<Agent, "agentId" | "lifecycleStatus" | "activeVersionId">;

/** What a pin check and the mapping check read of the stored agent version. */
export type PinnedAgentVersion = Pick<
  AgentVersion,
  "agentVersionId" | "agentId" | "versionStatus"
> & {
  definition: Pick<AgentDefinition, "inputSchema" | "outputSchema">;
};

export function checkAgentPin(
  node: AgentNode,
  agent: PinnedAgent | null,
  version: PinnedAgentVersion | null,
): AgentPinStatus {
  const pin = (status: AgentPinStatus["status"], detail: string): AgentPinStatus => ({
    nodeId: node.nodeId,
    agentId: node.agentId,
    agentVersionId: node.agentVersionId,
    label: node.label,
    status,
    detail,
  });
  if (!agent) return pin("blocked", "Agent missing");
  if (agent.agentId !== node.agentId) return pin("blocked", "Agent ownership mismatch");
  if (agent.lifecycleStatus === "paused") return pin("blocked", "Agent paused");
  if (agent.lifecycleStatus === "archived") return pin("blocked", "Agent archived");
  if (agent.lifecycleStatus !== "active") {
    return pin("blocked", `Agent lifecycle ${agent.lifecycleStatus}`);
  }
  if (!version) return pin("blocked", "Agent Version missing");
  if (version.agentId !== agent.agentId) return pin("blocked", "Agent/Version ownership mismatch");
  if (version.agentVersionId !== node.agentVersionId) return pin("blocked", "wrong agentVersionId");
  if (version.versionStatus === "active") return pin("ready", "Pin is active");
  if (version.versionStatus === "superseded") {
    return pin("needs_review", "Pinned version superseded; newer agent version available");
  }
  return pin("blocked", `Pinned version status ${version.versionStatus}`);
}

export function overallPinStatus(pins: AgentPinStatus[], validationOk: boolean): PreviewOverall {
  if (!validationOk || pins.some((pin) => pin.status === "blocked")) return "BLOCKED";
  if (pins.some((pin) => pin.status === "needs_review")) return "NEEDS_REVIEW";
  return "READY";
}

export function buildWorkflowPreview(
  workflowName: string,
  semanticVersion: string,
  definition: WorkflowDefinition,
  validation: GraphValidation,
  pins: AgentPinStatus[],
): WorkflowPreview {
  const ids =
    validation.topologicalOrder.length > 0
      ? validation.topologicalOrder
      : definition.nodes.map((node) => node.nodeId);
  const steps = ids.map((id, position): WorkflowPreview["steps"][number] => {
    const node = definition.nodes.find((candidate) => candidate.nodeId === id);
    const order = position + 1;
    switch (node?.type) {
      case undefined:
        return { order, kind: "unknown", label: id };
      case "start":
        return { order, kind: node.type, label: "START" };
      case "end":
        return { order, kind: node.type, label: "END" };
      case "agent":
        return { order, kind: node.type, label: `${node.label} (${node.agentVersionId})` };
      case "human_approval":
        return { order, kind: node.type, label: `HUMAN APPROVAL: ${node.title}` };
    }
  });
  return {
    workflowName,
    semanticVersion,
    steps,
    dependencies: pins,
    overall: overallPinStatus(pins, validation.ok),
    validation,
  };
}

export function agentNodes(definition: WorkflowDefinition): AgentNode[] {
  return definition.nodes.filter((node): node is AgentNode => node.type === "agent");
}

/** One dependency row per agent node, in node order. */
export function pinsFromDefinition(
  workflowVersionId: string,
  definition: WorkflowDefinition,
): WorkflowAgentDependency[] {
  return agentNodes(definition).map(({ nodeId, agentId, agentVersionId }) => ({
    workflowVersionId,
    nodeId,
    agentId,
    agentVersionId,
  }));
}

export function samePinSet(a: WorkflowAgentDependency[], b: WorkflowAgentDependency[]): boolean {
  const key = (pin: WorkflowAgentDependency) =>
    JSON.stringify([pin.nodeId, pin.agentId, pin.agentVersionId]);
  const keysOfB = new Set(b.map(key));
  return (
    a.length === b.length &&
    new Set(a.map(key)).size === keysOfB.size &&
    a.every((pin) => keysOfB.has(key(pin)))
  );
}
