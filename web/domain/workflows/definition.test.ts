import { describe, expect, it } from "vitest";
import {
  defaultWorkflowDefinition,
  normalizeWorkflowDefinition,
  workflowDefinitionHash,
  WorkflowValidationError,
} from ".";

const start = { nodeId: "s", type: "start" };
const end = { nodeId: "e", type: "end" };
const base = { name: "W", purpose: "P", nodes: [start, end], edges: [] };

describe("normalizeWorkflowDefinition", () => {
  it("fills defaults and keeps the stored key order", () => {
    const definition = normalizeWorkflowDefinition({
      metadata: { marker: 1 },
      edges: [{ edgeId: "x", fromNodeId: "s", toNodeId: "e", label: "  go  " }],
      nodes: [
        { nodeId: "s", type: "start", label: " \u3000" },
        {
          nodeId: "h",
          type: "human_approval",
          label: " Check ",
          description: ` ${"d".repeat(4001)}`,
          extra: "dropped",
        },
        {
          nodeId: "a",
          type: "agent",
          agentId: " agt_1 ",
          agentVersionId: "agv_1",
          label: "L".repeat(161),
        },
        {
          nodeId: "h2",
          type: "human_approval",
          title: "T",
          approvalType: "content_review",
          required: 0,
        },
      ],
      purpose: " P ",
      name: " W ",
      approvalPolicy: { notes: `  ${"n".repeat(4000)}` },
    });
    expect(Object.keys(definition)).toEqual([
      "name",
      "purpose",
      "inputSchema",
      "outputSchema",
      "nodes",
      "edges",
      "approvalPolicy",
      "failurePolicy",
      "metadata",
    ]);
    expect(definition).toMatchObject({
      name: "W",
      purpose: "P",
      inputSchema: { type: "object" },
      outputSchema: { type: "object" },
      approvalPolicy: { requireHumanApprovalForHighRisk: false },
      failurePolicy: { onNodeFailure: "stop", notes: "" },
      metadata: { marker: 1 },
    });
    // Notes are cut without trimming; labels and descriptions are trimmed, then cut.
    expect(definition.approvalPolicy.notes).toBe(`  ${"n".repeat(3998)}`);
    expect(definition.nodes).toEqual([
      { nodeId: "s", type: "start", label: "s" },
      {
        nodeId: "h",
        type: "human_approval",
        label: "Check",
        title: "Check",
        description: "d".repeat(4000),
        approvalType: "general",
        required: true,
      },
      {
        nodeId: "a",
        type: "agent",
        label: "L".repeat(160),
        agentId: "agt_1",
        agentVersionId: "agv_1",
      },
      {
        nodeId: "h2",
        type: "human_approval",
        label: "h2",
        title: "T",
        description: "",
        approvalType: "content_review",
        required: false,
      },
    ]);
    expect(definition.edges).toEqual([
      { edgeId: "x", fromNodeId: "s", toNodeId: "e", mapping: [], condition: null, label: "go" },
    ]);
  });

  it.each([
    ["a list", [], "definition must be an object"],
    ["no nodes list", { ...base, nodes: {} }, "nodes must be an array"],
    ["no edges list", { ...base, edges: undefined }, "edges must be an array"],
    [
      "a policy that is a list",
      { ...base, approvalPolicy: [] },
      "approvalPolicy must be an object",
    ],
    [
      "a policy that is text",
      { ...base, failurePolicy: "stop" },
      "failurePolicy must be an object",
    ],
    [
      "an empty onNodeFailure",
      { ...base, failurePolicy: { onNodeFailure: "" } },
      "failurePolicy.onNodeFailure invalid",
    ],
    ["a blank name", { ...base, name: " \u3000" }, "name is required"],
    ["a name that is not text", { ...base, name: 5 }, "name is required"],
    ["a name of 161", { ...base, name: "n".repeat(161) }, "name must be at most 160 characters"],
    [
      "a purpose of 4001",
      { ...base, purpose: "p".repeat(4001) },
      "purpose must be at most 4000 characters",
    ],
    ["an input schema list", { ...base, inputSchema: [] }, "inputSchema must be an object"],
    ["an output schema as text", { ...base, outputSchema: "x" }, "outputSchema must be an object"],
    ["a node that is text", { ...base, nodes: ["s"] }, "node must be an object"],
    ["a node without id", { ...base, nodes: [{ type: "start" }] }, "nodeId is required"],
    [
      "an unknown node kind",
      { ...base, nodes: [{ nodeId: "x", type: "loop" }] },
      "unsupported node type: loop",
    ],
    [
      "an agent without a version",
      { ...base, nodes: [{ nodeId: "a", type: "agent", agentId: "agt" }] },
      "agentVersionId is required",
    ],
    [
      "an approval title of 161",
      { ...base, nodes: [{ nodeId: "h", type: "human_approval", title: "t".repeat(161) }] },
      "title must be at most 160 characters",
    ],
    [
      "an approval type of 81",
      { ...base, nodes: [{ nodeId: "h", type: "human_approval", approvalType: "a".repeat(81) }] },
      "approvalType must be at most 80 characters",
    ],
    ["an edge that is null", { ...base, edges: [null] }, "edge must be an object"],
    [
      "an edge without target",
      { ...base, edges: [{ edgeId: "x", fromNodeId: "s" }] },
      "toNodeId is required",
    ],
    [
      "a mapping that is an object",
      { ...base, edges: [{ edgeId: "x", fromNodeId: "s", toNodeId: "e", mapping: {} }] },
      "edge.mapping must be an array",
    ],
    [
      "a mapping entry that is text",
      { ...base, edges: [{ edgeId: "x", fromNodeId: "s", toNodeId: "e", mapping: ["a"] }] },
      "mapping entry must be an object",
    ],
    [
      "a blank toKey",
      {
        ...base,
        edges: [
          { edgeId: "x", fromNodeId: "s", toNodeId: "e", mapping: [{ fromKey: "a", toKey: " " }] },
        ],
      },
      "mapping.toKey is required",
    ],
    [
      "a condition of 501",
      {
        ...base,
        edges: [{ edgeId: "x", fromNodeId: "s", toNodeId: "e", condition: "c".repeat(501) }],
      },
      "condition must be at most 500 characters",
    ],
    ["metadata that is a list", { ...base, metadata: [] }, "metadata must be an object"],
    // Order: the lists and policies are checked before the name, the nodes before the edges.
    [
      "nodes before a bad name",
      { name: "", purpose: "P", nodes: 1, edges: [] },
      "nodes must be an array",
    ],
    [
      "policy before the name",
      { ...base, name: "", failurePolicy: { onNodeFailure: "x" } },
      "failurePolicy.onNodeFailure invalid",
    ],
    ["nodes before edges", { ...base, nodes: [7], edges: [7] }, "node must be an object"],
    ["edges before metadata", { ...base, edges: [7], metadata: 7 }, "edge must be an object"],
  ])("refuses %s", (_case, value, message) => {
    expect(() => normalizeWorkflowDefinition(value)).toThrow(new WorkflowValidationError(message));
  });
});

describe("defaultWorkflowDefinition", () => {
  it("gives a new workflow a start, an end, one edge and the approval flag", () => {
    expect(defaultWorkflowDefinition({})).toEqual({
      name: "New Workflow",
      purpose: "Purpose pending",
      inputSchema: { type: "object", properties: {} },
      outputSchema: { type: "object", properties: {} },
      nodes: [
        { nodeId: "node_start", type: "start", label: "START" },
        { nodeId: "node_end", type: "end", label: "END" },
      ],
      edges: [
        {
          edgeId: "edge_start_end",
          fromNodeId: "node_start",
          toNodeId: "node_end",
          mapping: [],
          condition: null,
          label: "",
        },
      ],
      approvalPolicy: { requireHumanApprovalForHighRisk: true, notes: "" },
      failurePolicy: { onNodeFailure: "stop", notes: "" },
      metadata: {},
    });
  });
});

describe("workflowDefinitionHash", () => {
  it("is the same for a definition and its normalised, reordered form", async () => {
    const reordered = { edges: [], nodes: [end, start], purpose: " P", name: "W " };
    const hash = await workflowDefinitionHash(base);
    expect(hash).toMatch(/^[0-9a-f]{64}$/);
    expect(await workflowDefinitionHash(reordered)).not.toBe(hash); // node order matters
    expect(await workflowDefinitionHash({ ...reordered, nodes: [start, end] })).toBe(hash);
    expect(await workflowDefinitionHash({ ...base, purpose: "Q" })).not.toBe(hash);
  });
});
