import { describe, expect, it } from "vitest";
import type { NodeRun, NodeRunStatus, WorkflowDefinition, WorkflowEdge } from ".";
import { buildNodeInput, isNodeReady, MappingRuntimeError } from ".";

const edge = (
  edgeId: string,
  fromNodeId: string,
  toNodeId: string,
  mapping: [string, string][] = [],
): WorkflowEdge => ({
  edgeId,
  fromNodeId,
  toNodeId,
  mapping: mapping.map(([fromKey, toKey]) => ({ fromKey, toKey })),
  condition: null,
  label: "",
});

const definition = (edges: WorkflowEdge[]) => ({ edges }) as unknown as WorkflowDefinition;

const nodeRun = (nodeId: string, status: NodeRunStatus, output: NodeRun["output"] = null) =>
  ({ nodeId, status, output }) as NodeRun;

describe("readiness", () => {
  const diamond = definition([
    edge("e1", "a", "target"),
    edge("e2", "b", "target", [["draft", "draft"]]),
  ]);
  it.each<[string, NodeRunStatus, NodeRunStatus, boolean]>([
    ["both completed", "completed", "completed", true],
    ["skipped counts as completed", "skipped", "completed", true],
    ["a failed source whose edge maps nothing does not hold it back", "failed", "completed", true],
    ["a failed source whose edge maps a key holds it back", "completed", "failed", false],
    ["a running source holds it back", "running", "completed", false],
    ["a pending source holds it back", "completed", "pending", false],
  ])("%s", (_rule, a, b, ready) => {
    const statuses = new Map([
      ["a", a],
      ["b", b],
    ]);
    expect(isNodeReady(diamond, "target", statuses)).toBe(ready);
  });

  it("a node without incoming edges is ready", () => {
    expect(isNodeReady(diamond, "a", new Map())).toBe(true);
  });
});

describe("node input through edge mappings", () => {
  it.each([
    ["the key itself wins over its aliases", { draft: "d", article: "a" }, "draft", "d"],
    ["draft falls back to article", { article: "a", body: "b" }, "draft", "a"],
    ["a key holding null is present", { draft: null, article: "a" }, "draft", null],
    ["inputDraft falls back to payload first", { draft: "d", payload: "p" }, "inputDraft", "p"],
    ["title falls back to headline", { name: "n", headline: "h" }, "title", "h"],
  ])("%s", (_rule, output, fromKey, value) => {
    const input = buildNodeInput(definition([edge("e", "src", "dst", [[fromKey, "x"]])]), "dst", [
      nodeRun("src", "completed", output),
    ]);
    expect(input).toEqual({ x: value });
  });

  it("passes only mapped keys and skips a failed source whose edge maps nothing", () => {
    const flow = definition([
      edge("e1", "writer", "editor", [["draft", "inputDraft"]]),
      edge("e2", "checker", "editor"),
      edge("e3", "planner", "editor"),
    ]);
    const input = buildNodeInput(flow, "editor", [
      nodeRun("writer", "completed", { draft: "d", extra: 1 }),
      nodeRun("checker", "failed", {}),
      nodeRun("planner", "completed", { plan: "p" }),
    ]);
    expect(input).toEqual({ inputDraft: "d" });
  });

  it.each([
    [
      "a source without output",
      [edge("e1", "src", "dst", [["draft", "draft"]])],
      [nodeRun("src", "failed", {})],
      "predecessor src has no output for edge e1",
    ],
    [
      "an empty mapping from a source that has not completed",
      [edge("e1", "src", "dst")],
      [nodeRun("src", "running")],
      "predecessor src has no output for edge e1",
    ],
    [
      "a key neither present nor aliased",
      [edge("e1", "src", "dst", [["summary", "summary"]])],
      [nodeRun("src", "completed", { text: "t" })],
      'mapping fromKey "summary" missing in source output',
    ],
    [
      "two edges supplying one key",
      [edge("e1", "a", "dst", [["topic", "topic"]]), edge("e2", "b", "dst", [["t", "topic"]])],
      [nodeRun("a", "completed", { topic: 1 }), nodeRun("b", "completed", { t: 2 })],
      'input "topic" mapped by multiple edges at runtime',
    ],
  ])("refuses %s", (_case, edges, runs, message) => {
    const build = () => buildNodeInput(definition(edges), "dst", runs);
    expect(build).toThrow(new MappingRuntimeError(message));
    expect(build).toThrow(MappingRuntimeError);
  });
});
