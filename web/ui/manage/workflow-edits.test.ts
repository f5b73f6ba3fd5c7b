import { describe, expect, it } from "vitest";
import { defaultWorkflowDefinition, type WorkflowDefinition } from "../../domain/workflows";
import {
  addAgentNode,
  addApprovalNode,
  addEdge,
  addMapping,
  GraphEditRefused,
  removeNode,
} from "./workflow-edits";

const option = { agentId: "agt_1", agentVersionId: "agv_1", label: "ライター (agv_1)" };

function withWriter(): WorkflowDefinition {
  const base = defaultWorkflowDefinition({});
  const writer = addAgentNode(base, option).definition;
  const id = writer.nodes[2]!.nodeId;
  return addEdge(addEdge(writer, "node_start", id).definition, id, "node_end").definition;
}

describe("graph editor checks", () => {
  const def = withWriter();
  it.each([
    [
      "an agent node without a chosen agent",
      () => addAgentNode(def, undefined),
      "勤務中のAI社員を選択してください",
    ],
    [
      "deleting the start node",
      () => removeNode(def, def.nodes[0]!),
      "Start / End ノードは削除できません",
    ],
    [
      "deleting the end node",
      () => removeNode(def, def.nodes[1]!),
      "Start / End ノードは削除できません",
    ],
    [
      "an edge without an end",
      () => addEdge(def, "node_start", ""),
      "from / to ノードを選択してください",
    ],
    [
      "an edge from a node to itself",
      () => addEdge(def, "node_end", "node_end"),
      "自己ループは追加できません",
    ],
    [
      "a mapping with a blank key",
      () => addMapping(def, def.edges[0]!.edgeId, " topic ", "\u3000"),
      "fromKey / toKey を入力してください",
    ],
  ])("refuses %s", (_case, edit, text) => {
    expect(edit).toThrow(new GraphEditRefused(text));
  });

  it("deleting an agent node removes every edge from or to it", () => {
    const writer = def.nodes[2]!;
    const { definition, message } = removeNode(def, writer);
    expect(definition.nodes.map((node) => node.nodeId)).toEqual(["node_start", "node_end"]);
    expect(definition.edges.map((edge) => [edge.fromNodeId, edge.toNodeId])).toEqual([
      ["node_start", "node_end"],
    ]);
    expect(message).toBe(`ノード ${writer.nodeId} と関連エッジを削除しました（保存してください）`);
  });

  it("names new nodes from the option or the title and trims mapped keys", () => {
    expect(def.nodes[2]).toMatchObject({
      type: "agent",
      label: "ライター",
      agentId: "agt_1",
      agentVersionId: "agv_1",
    });
    expect(def.nodes[2]!.nodeId).toMatch(/^node_agent_\d+_[0-9a-f]{6}$/);
    expect(addAgentNode(def, { ...option, label: " (agv_1)" }).definition.nodes.at(-1)!.label).toBe(
      "Agent",
    );
    expect(addApprovalNode(def, "  ").definition.nodes.at(-1)).toMatchObject({
      type: "human_approval",
      label: "承認",
      title: "承認",
      approvalType: "general",
      required: true,
    });
    const mapped = addMapping(def, def.edges[1]!.edgeId, " topic ", " theme ");
    expect(mapped.definition.edges[1]!.mapping).toEqual([{ fromKey: "topic", toKey: "theme" }]);
    expect(mapped.message).toBe("マッピング topic → theme を追加しました（保存してください）");
  });
});
