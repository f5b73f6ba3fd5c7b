import { describe, expect, it } from "vitest";
import {
  buildWorkflowPreview,
  checkAgentPin,
  normalizeWorkflowDefinition,
  samePinSet,
  validateWorkflowGraph,
  type AgentNode,
  type AgentSchemas,
  type PinnedAgent,
  type PinnedAgentVersion,
  type WorkflowAgentDependency,
  type WorkflowDefinition,
} from ".";

type Json = Record<string, unknown>;
const start = (nodeId = "s"): Json => ({ nodeId, type: "start" });
const end = (nodeId = "e"): Json => ({ nodeId, type: "end" });
const approval = (nodeId: string): Json => ({
  nodeId,
  type: "human_approval",
  title: `check ${nodeId}`,
});
const writer = (nodeId = "w", agentVersionId = "agv_w"): Json => ({
  nodeId,
  type: "agent",
  label: "Writer",
  agentId: "agt_w",
  agentVersionId,
});
const edge = (edgeId: string, from: string, to: string, ...pairs: [string, string][]): Json => ({
  edgeId,
  fromNodeId: from,
  toNodeId: to,
  mapping: pairs.map(([fromKey, toKey]) => ({ fromKey, toKey })),
});

function definition(nodes: Json[], edges: Json[]): WorkflowDefinition {
  return normalizeWorkflowDefinition({
    name: "W",
    purpose: "P",
    inputSchema: {
      type: "object",
      properties: { topic: { type: "string" }, n: { type: "number" } },
    },
    outputSchema: {
      type: "object",
      properties: { article: { type: "string" } },
      required: ["article"],
    },
    nodes,
    edges,
  });
}

const schemas = new Map<string, AgentSchemas>([
  [
    "agv_w",
    {
      inputSchema: {
        type: "object",
        properties: { topic: { type: "string" }, count: { type: "number" } },
        required: ["topic"],
      },
      outputSchema: {
        type: "object",
        properties: { draft: { type: "string" }, score: { type: "number" } },
      },
    },
  ],
]);

// start -> writer -> approval -> end, every required input mapped.
const sound = definition(
  [start(), writer(), approval("h"), end()],
  [
    edge("e1", "s", "w", ["topic", "topic"]),
    edge("e2", "w", "h", ["draft", "summary"], ["draft", "payload"]),
    edge("e3", "h", "e", ["payload", "article"]),
  ],
);

type Expected = [code: string, path: string | undefined, message: string];
const issuesOf = (def: WorkflowDefinition) =>
  validateWorkflowGraph(def, schemas).issues.map((i): Expected => [i.code, i.path, i.message]);

describe("validateWorkflowGraph", () => {
  it("passes a sound graph and orders it", () => {
    expect(validateWorkflowGraph(sound, schemas)).toEqual({
      ok: true,
      issues: [],
      topologicalOrder: ["s", "w", "h", "e"],
    });
  });

  type Case = [string, Json[], Json[], Expected[]];
  const check =
    (agentSchemas?: Map<string, AgentSchemas>) =>
    (_case: string, nodes: Json[], edges: Json[], expected: Expected[]) => {
      const result = validateWorkflowGraph(definition(nodes, edges), agentSchemas);
      expect(result.issues.map((i): Expected => [i.code, i.path, i.message])).toEqual(expected);
      expect(result.ok).toBe(expected.length === 0);
    };

  // Shape only: without agent schemas no mapping is checked.
  it.each<Case>([
    [
      "a repeated node id",
      [start(), end(), end()],
      [edge("x", "s", "e")],
      [
        ["duplicate_node", "e", "duplicate nodeId e"],
        ["end_count", undefined, "exactly one end node required (found 2)"],
      ],
    ],
    [
      "a repeated edge id",
      [start(), approval("h"), end()],
      [edge("x", "s", "h"), edge("x", "h", "e")],
      [["duplicate_edge", "x", "duplicate edgeId x"]],
    ],
    [
      "a repeated pair",
      [start(), end()],
      [edge("x", "s", "e"), edge("y", "s", "e")],
      [["duplicate_edge_pair", "y", "duplicate edge s->e"]],
    ],
    [
      "a self-loop, left out of the order",
      [start(), approval("h"), end()],
      [edge("x", "s", "h"), edge("loop", "h", "h"), edge("y", "h", "e")],
      [["self_loop", "loop", "self-loop on h"]],
    ],
    [
      "edges to and from unknown nodes",
      [start(), end()],
      [edge("x", "s", "e"), edge("y", "ghost", "e"), edge("z", "s", "nowhere")],
      [
        ["missing_from_node", "y", "edge y fromNode missing"],
        ["missing_to_node", "z", "edge z toNode missing"],
      ],
    ],
    [
      "two starts (reachability is then not checked)",
      [start("s1"), start("s2"), end()],
      [edge("x", "s1", "e")],
      [["start_count", undefined, "exactly one start node required (found 2)"]],
    ],
    [
      "no end",
      [start(), approval("h")],
      [edge("x", "s", "h")],
      [["end_count", undefined, "exactly one end node required (found 0)"]],
    ],
    [
      "an edge into the start",
      [start(), approval("h"), end()],
      [edge("x", "s", "h"), edge("back", "h", "s"), edge("y", "h", "e")],
      [
        ["incoming_to_start", "back", "start must not have incoming edges"],
        ["cycle", undefined, "workflow graph contains a cycle"],
      ],
    ],
    [
      "an edge out of the end",
      [start(), approval("h"), end()],
      [edge("x", "s", "e"), edge("y", "e", "h")],
      [["outgoing_from_end", "y", "end must not have outgoing edges"]],
    ],
    [
      "a cycle between two approvals",
      [start(), approval("a"), approval("b"), end()],
      [edge("x", "s", "a"), edge("y", "a", "b"), edge("z", "b", "a"), edge("w", "b", "e")],
      [["cycle", undefined, "workflow graph contains a cycle"]],
    ],
    [
      "a node no path reaches",
      [start(), approval("h"), end()],
      [edge("x", "s", "e")],
      [["unreachable", "h", "node h unreachable from start"]],
    ],
  ])("%s", check());

  it.each<Case>([
    [
      "a key the source does not give (no type check then)",
      [start(), writer(), end()],
      [edge("x", "s", "w", ["subject", "topic"]), edge("y", "w", "e", ["draft", "article"])],
      [["mapping_unknown_output", "x", 'mapping fromKey "subject" not in source output']],
    ],
    [
      "a key the target does not take",
      [start(), writer(), end()],
      [
        edge("x", "s", "w", ["topic", "topic"], ["topic", "theme"]),
        edge("y", "w", "e", ["draft", "article"]),
      ],
      [["mapping_unknown_input", "x", 'mapping toKey "theme" not in target input']],
    ],
    [
      "a number mapped into text",
      [start(), writer(), end()],
      [edge("x", "s", "w", ["n", "topic"]), edge("y", "w", "e", ["score", "article"])],
      [
        ["mapping_type_mismatch", "x", "mapping type mismatch n:number → topic:string"],
        ["mapping_type_mismatch", "y", "mapping type mismatch score:number → article:string"],
      ],
    ],
    [
      "one input mapped twice",
      [start(), approval("h"), writer(), end()],
      [
        edge("x", "s", "h", ["topic", "summary"]),
        edge("y", "s", "w", ["topic", "topic"]),
        edge("z", "h", "w", ["payload", "topic"]),
        edge("v", "w", "e", ["draft", "article"]),
      ],
      [["mapping_conflict", "w", 'input "topic" mapped by multiple incoming edges']],
    ],
    [
      "required inputs no edge maps",
      [start(), writer(), end()],
      [edge("x", "s", "w", ["n", "count"]), edge("y", "w", "e")],
      [
        [
          "mapping_missing_required",
          "w",
          'required input "topic" not covered by incoming mappings',
        ],
        [
          "mapping_missing_required",
          "e",
          'required input "article" not covered by incoming mappings',
        ],
      ],
    ],
    [
      "an agent whose version is not known is not mapping-checked",
      [start(), writer("w", "agv_unknown"), end()],
      [edge("x", "s", "w", ["topic", "anything"]), edge("y", "w", "e", ["whatever", "article"])],
      [],
    ],
  ])("%s", check(schemas));

  it("guards against an agent node without a pin", () => {
    const broken = structuredClone(sound);
    (broken.nodes[1] as AgentNode).agentVersionId = "";
    expect(issuesOf(broken)).toEqual([
      ["agent_pin_missing", "w", "agent node w must pin agentId and agentVersionId"],
    ]);
  });

  it("reports several faults in the order of the checks", () => {
    const faulty = definition(
      [start(), writer(), approval("a"), approval("b"), end(), end(), approval("lost")],
      [
        edge("x", "s", "w", ["n", "topic"]),
        edge("x", "w", "a"),
        edge("y", "a", "b"),
        edge("z", "b", "a"),
        edge("back", "b", "s"),
        edge("out", "e", "lost"),
        edge("self", "w", "w"),
      ],
    );
    (faulty.nodes[1] as AgentNode).agentId = "";
    expect(issuesOf(faulty).map(([code, path]) => `${code}@${path ?? ""}`)).toEqual([
      "duplicate_node@e",
      "duplicate_edge@x",
      "self_loop@self",
      "end_count@",
      "incoming_to_start@back",
      "outgoing_from_end@out",
      "cycle@",
      "unreachable@e",
      "unreachable@e",
      "unreachable@lost",
      "mapping_type_mismatch@x",
      "mapping_missing_required@e",
      "agent_pin_missing@w",
    ]);
  });

  it("orders ready nodes by id, not by list order", () => {
    const diamond = definition(
      [start("node_start"), approval("b"), approval("a"), end("node_end")],
      [
        edge("1", "node_start", "b"),
        edge("2", "node_start", "a"),
        edge("3", "b", "node_end"),
        edge("4", "a", "node_end"),
      ],
    );
    expect(validateWorkflowGraph(diamond).topologicalOrder).toEqual([
      "node_start",
      "a",
      "b",
      "node_end",
    ]);
  });

  it("checks mappings only when given agent schemas", () => {
    const unmapped = definition(
      [start(), writer(), end()],
      [edge("x", "s", "w", ["no", "such"]), edge("y", "w", "e")],
    );
    expect(validateWorkflowGraph(unmapped).ok).toBe(true);
    expect(validateWorkflowGraph(unmapped, new Map()).issues.map((i) => i.code)).toEqual([
      "mapping_unknown_output",
      "mapping_missing_required",
    ]);
  });
});

describe("checkAgentPin", () => {
  const node = sound.nodes[1] as AgentNode;
  const agent: PinnedAgent = {
    agentId: "agt_w",
    lifecycleStatus: "active",
    activeVersionId: "agv_w",
  };
  const version: PinnedAgentVersion = {
    agentVersionId: "agv_w",
    agentId: "agt_w",
    versionStatus: "active",
    definition: { inputSchema: {}, outputSchema: {} },
  };
  it.each<[string, PinnedAgent | null, PinnedAgentVersion | null, string, string]>([
    ["no agent", null, version, "blocked", "Agent missing"],
    [
      "another agent",
      { ...agent, agentId: "agt_x" },
      version,
      "blocked",
      "Agent ownership mismatch",
    ],
    ["a paused agent", { ...agent, lifecycleStatus: "paused" }, version, "blocked", "Agent paused"],
    [
      "an archived agent",
      { ...agent, lifecycleStatus: "archived" },
      null,
      "blocked",
      "Agent archived",
    ],
    [
      "a draft agent",
      { ...agent, lifecycleStatus: "draft" },
      version,
      "blocked",
      "Agent lifecycle draft",
    ],
    ["no version", agent, null, "blocked", "Agent Version missing"],
    [
      "a version of another agent",
      agent,
      { ...version, agentId: "agt_x" },
      "blocked",
      "Agent/Version ownership mismatch",
    ],
    [
      "another version",
      agent,
      { ...version, agentVersionId: "agv_x" },
      "blocked",
      "wrong agentVersionId",
    ],
    ["the active version", agent, version, "ready", "Pin is active"],
    [
      "a superseded version",
      agent,
      { ...version, versionStatus: "superseded" },
      "needs_review",
      "Pinned version superseded; newer agent version available",
    ],
    [
      "a draft version",
      agent,
      { ...version, versionStatus: "draft" },
      "blocked",
      "Pinned version status draft",
    ],
  ])("%s", (_case, storedAgent, storedVersion, status, detail) => {
    expect(checkAgentPin(node, storedAgent, storedVersion)).toEqual({
      nodeId: "w",
      agentId: "agt_w",
      agentVersionId: "agv_w",
      label: "Writer",
      status,
      detail,
    });
  });
});

describe("buildWorkflowPreview", () => {
  const pin = (status: "ready" | "needs_review" | "blocked") => ({
    nodeId: "w",
    agentId: "agt_w",
    agentVersionId: "agv_w",
    label: "Writer",
    status,
    detail: "",
  });

  it("lists steps in topological order with their labels", () => {
    const preview = buildWorkflowPreview(
      "記事",
      "1.0.2",
      sound,
      validateWorkflowGraph(sound, schemas),
      [pin("ready")],
    );
    expect(preview).toMatchObject({
      workflowName: "記事",
      semanticVersion: "1.0.2",
      overall: "READY",
    });
    expect(preview.steps).toEqual([
      { order: 1, kind: "start", label: "START" },
      { order: 2, kind: "agent", label: "Writer (agv_w)" },
      { order: 3, kind: "human_approval", label: "HUMAN APPROVAL: check h" },
      { order: 4, kind: "end", label: "END" },
    ]);
  });

  it("falls back to list order for a cyclic graph, which blocks", () => {
    const cyclic = definition(
      [end(), approval("b"), approval("a"), start()],
      [edge("1", "s", "a"), edge("2", "a", "b"), edge("3", "b", "a"), edge("4", "b", "e")],
    );
    const preview = buildWorkflowPreview("W", "1.0.0", cyclic, validateWorkflowGraph(cyclic), []);
    expect(preview.steps.map((step) => step.kind)).toEqual([
      "end",
      "human_approval",
      "human_approval",
      "start",
    ]);
    expect(preview.overall).toBe("BLOCKED");
  });

  it.each([
    [["ready", "needs_review"], "NEEDS_REVIEW"],
    [["needs_review", "blocked"], "BLOCKED"],
    [[], "READY"],
  ] as const)("pins %j give %s", (statuses, overall) => {
    const validation = validateWorkflowGraph(sound, schemas);
    expect(buildWorkflowPreview("W", "1.0.0", sound, validation, statuses.map(pin)).overall).toBe(
      overall,
    );
  });
});

describe("samePinSet", () => {
  const pin = (nodeId: string, agentVersionId = "agv_1"): WorkflowAgentDependency => ({
    workflowVersionId: "wfv",
    nodeId,
    agentId: "agt",
    agentVersionId,
  });
  it.each([
    ["the same pins in another order", [pin("a"), pin("b")], [pin("b"), pin("a")], true],
    ["another version on one node", [pin("a"), pin("b")], [pin("a"), pin("b", "agv_2")], false],
    ["one pin fewer", [pin("a"), pin("b")], [pin("a")], false],
    ["a repeated pin against two pins", [pin("a"), pin("a")], [pin("a"), pin("b")], false],
  ])("%s", (_case, a, b, same) => {
    expect(samePinSet(a, b)).toBe(same);
  });
});
