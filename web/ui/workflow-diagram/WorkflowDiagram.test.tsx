import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { defaultWorkflowDefinition, type WorkflowDefinition } from "../../domain/workflows";
import { layoutWorkflow } from "./layout";
import { issuesByElement, WorkflowDiagram } from "./WorkflowDiagram";

/** start → writer → approval → end, plus an edge to a node that no longer exists. */
function fixture(): WorkflowDefinition {
  const base = defaultWorkflowDefinition({ name: "記事の流れ" });
  return {
    ...base,
    inputSchema: { type: "object", properties: { topic: { type: "string", title: "テーマ" } } },
    outputSchema: {
      type: "object",
      properties: {
        article: { type: "string" },
        note: { type: "string", description: "ひとこと" },
      },
    },
    nodes: [
      { nodeId: "start", type: "start", label: "Start" },
      { nodeId: "w", type: "agent", label: "Agent", agentId: "agt_1", agentVersionId: "agv_1" },
      {
        nodeId: "a",
        type: "human_approval",
        label: "承認",
        title: "公開前の確認",
        description: "",
        approvalType: "general",
        required: true,
      },
      { nodeId: "end", type: "end", label: "End" },
    ],
    edges: [
      {
        edgeId: "e1",
        fromNodeId: "start",
        toNodeId: "w",
        mapping: [{ fromKey: "topic", toKey: "theme" }],
        condition: null,
        label: "",
      },
      { edgeId: "e2", fromNodeId: "w", toNodeId: "a", mapping: [], condition: null, label: "" },
      {
        edgeId: "e3",
        fromNodeId: "a",
        toNodeId: "end",
        mapping: [
          { fromKey: "payload", toKey: "article" },
          { fromKey: "comment", toKey: "note" },
        ],
        condition: null,
        label: "",
      },
      {
        edgeId: "gone",
        fromNodeId: "w",
        toNodeId: "deleted",
        mapping: [],
        condition: null,
        label: "",
      },
    ],
  };
}

describe("workflow diagram layout", () => {
  it("places the nodes from left to right in the order of the edges", () => {
    const layout = layoutWorkflow(fixture());
    const x = Object.fromEntries(layout.nodes.map((box) => [box.node.nodeId, box.x]));
    expect(x.start).toBeLessThan(x.w!);
    expect(x.w).toBeLessThan(x.a!);
    expect(x.a).toBeLessThan(x.end!);
    for (const box of layout.nodes) {
      expect(box.x - box.width / 2).toBeGreaterThanOrEqual(0);
      expect(box.x + box.width / 2).toBeLessThanOrEqual(layout.width);
    }
  });

  it("leaves out edges to missing nodes and routes the others end to end", () => {
    const layout = layoutWorkflow(fixture());
    expect(layout.edges.map((edge) => edge.edgeId)).toEqual(["e1", "e2", "e3"]);
    for (const edge of layout.edges) expect(edge.points.length).toBeGreaterThanOrEqual(2);
    // The workflow's contracts and the product's own keys name the fields; the keys stay beside.
    expect(layout.edges[0]!.lines).toEqual(["テーマ→theme"]);
    expect(layout.edges[2]!.lines).toEqual(["内容→記事", "コメント→ひとこと"]);
    expect(layout.edges[2]!.keyLines).toEqual(["payload→article", "comment→note"]);
  });

  it("lays out a cycle without failing", () => {
    const cyclic = fixture();
    cyclic.edges.push({
      edgeId: "back",
      fromNodeId: "a",
      toNodeId: "w",
      mapping: [],
      condition: null,
      label: "",
    });
    expect(layoutWorkflow(cyclic).edges).toHaveLength(4);
  });
});

describe("WorkflowDiagram", () => {
  it("labels boxes by agent name or approval title and arrows by their mapped keys", () => {
    const { container } = render(
      <WorkflowDiagram definition={fixture()} labels={{ w: "ライター太郎" }} />,
    );
    const label = (id: string) =>
      container.querySelector(`[data-node-id="${id}"] .diagram-node-label`)?.textContent;
    expect(label("w")).toBe("ライター太郎");
    expect(label("a")).toBe("公開前の確認");
    expect(container.querySelector('[data-edge-id="e1"] text')?.textContent).toBe("テーマ→theme");
    expect(container.querySelector('[data-edge-id="e1"] title')?.textContent).toContain(
      "topic→theme",
    );
    expect(container.querySelector('[data-edge-id="e2"] text')).toBeNull();
  });

  it("says start and end in Japanese on one line, keeping a label of their own", () => {
    const definition = fixture();
    definition.nodes[0] = { nodeId: "node_start", type: "start", label: "START" };
    definition.edges[0] = { ...definition.edges[0]!, fromNodeId: "node_start" };
    definition.nodes[3] = { nodeId: "end", type: "end", label: "公開" };
    const { container } = render(<WorkflowDiagram definition={definition} />);
    const box = (id: string) => container.querySelector(`[data-node-id="${id}"]`)!;
    expect(box("node_start").querySelector(".diagram-node-label")?.textContent).toBe("開始");
    expect(box("node_start").querySelector(".diagram-node-kind")).toBeNull();
    expect(box("node_start").querySelector("title")?.textContent).toContain("START");
    expect(box("end").querySelector(".diagram-node-kind")?.textContent).toBe("終了");
    expect(box("end").querySelector(".diagram-node-label")?.textContent).toBe("公開");
  });

  it("marks issues on the node or edge they name and colours nodes by status", () => {
    const issues = issuesByElement([
      { code: "unreachable", message: "node a unreachable from start", path: "a" },
      { code: "mapping_unknown_input", message: "bad key", path: "e1" },
      { code: "cycle", message: "workflow graph contains a cycle" },
    ]);
    const { container } = render(
      <WorkflowDiagram
        definition={fixture()}
        issues={issues}
        status={{ w: "completed", a: "waiting_approval" }}
      />,
    );
    const node = (id: string) => container.querySelector(`[data-node-id="${id}"]`)!;
    expect(node("a").classList).toContain("has-issues");
    expect(node("a").querySelector("title")?.textContent).toContain("[unreachable]");
    expect(node("w").classList).not.toContain("has-issues");
    expect(container.querySelector('[data-edge-id="e1"]')!.classList).toContain("has-issues");
    expect(node("w").classList).toContain("status-completed");
    expect(node("a").classList).toContain("status-waiting_approval");
  });
});
