import { describe, expect, it } from "vitest";
import { defaultAgentDefinition, type AgentDefinition } from "../agents";
import type { JsonObject } from "../engine";
import { buildAgentMessages } from ".";

/** A stored definition with some fields replaced, possibly by values a definition cannot hold. */
const request = (fields: Record<string, unknown>, nodeInput: JsonObject) => ({
  agentDefinition: { ...defaultAgentDefinition(), ...fields } as AgentDefinition,
  agentVersionId: "agv_secret_id",
  nodeInput,
  runContext: {
    workflowRunId: "run_1",
    nodeRunId: "nr_1",
    attempt: 2,
    instruction: "春の記事を書いて",
  },
  timeoutMs: 30000,
  signal: new AbortController().signal,
});

const preamble = [
  'You are AI employee "記事の下書き担当" inside Wrenmoor.',
  "Follow your instructions. Reply with a single JSON object that matches the output schema.",
  "Do not call tools, browse the web, or invent file/shell access. Text JSON only.",
];

describe("buildAgentMessages", () => {
  it("builds the system and user messages with the exact texts", () => {
    const outputSchema = {
      type: "object",
      required: ["draft"],
      properties: { draft: { type: "string" } },
    };
    const [system, user] = buildAgentMessages(
      request(
        { name: "記事の下書き担当", instructions: "下書きを書く。", outputSchema },
        { topic: "春", nested: { list: [1, "二"] } },
      ),
    );
    expect(system).toEqual({
      role: "system",
      content: [
        ...preamble,
        "Instructions:\n下書きを書く。",
        // Compact, in the stored key order (not sorted).
        'Output JSON Schema:\n{"type":"object","required":["draft"],"properties":{"draft":{"type":"string"}}}',
      ].join("\n\n"),
    });
    expect(user).toEqual({
      role: "user",
      content: [
        "Workflow instruction: 春の記事を書いて",
        'Node input JSON:\n{\n  "topic": "春",\n  "nested": {\n    "list": [\n      1,\n      "二"\n    ]\n  }\n}',
        "Return only the JSON object for your output (no markdown fences).",
      ].join("\n\n"),
    });
    // Ids of the run stay in the page.
    expect(`${system.content}${user.content}`).not.toMatch(/agv_secret_id|run_1|nr_1/);
  });

  it("leaves out empty instructions, names a nameless agent and defaults the schema", () => {
    const [system, user] = buildAgentMessages(
      request({ name: 7, instructions: "", outputSchema: undefined }, {}),
    );
    const parts = system.content.split("\n\n");
    expect(parts).toEqual([
      'You are AI employee "agent" inside Wrenmoor.',
      preamble[1],
      preamble[2],
      'Output JSON Schema:\n{"type":"object"}',
    ]);
    expect(user.content).toContain("Node input JSON:\n{}\n\n");
  });
});
