import { describe, expect, it } from "vitest";
import { sha256Hex, stableStringify } from "../shared";
import {
  AgentValidationError,
  agentDefinitionHash,
  checkAgentRecord,
  defaultAgentDefinition,
  fieldsToSchema,
  nextPatchVersion,
  normalizeAgentDefinition,
  parseContractFieldsJson,
  schemaToFields,
  type ContractField,
} from ".";

const base = defaultAgentDefinition({ name: "Writer" });

function refusal(run: () => unknown): unknown {
  try {
    run();
  } catch (error) {
    return error;
  }
  return undefined;
}

describe("agent definition normalisation", () => {
  it("fills defaults, keeps the stored key order and drops unknown keys", () => {
    const definition = defaultAgentDefinition({ extra: 1 } as never);
    expect(Object.keys(definition)).toEqual([
      "name",
      "department",
      "role",
      "purpose",
      "responsibilities",
      "instructions",
      "inputSchema",
      "outputSchema",
      "skills",
      "knowledgeRefs",
      "toolPermissions",
      "qualityRules",
      "evaluationMetrics",
      "connectedAgents",
    ]);
    expect(definition).toMatchObject({
      name: "New Agent",
      department: "other",
      role: "role",
      purpose: "Purpose pending review",
      responsibilities: ["To be defined"],
      instructions: "Follow company policy. Do not invent facts.",
      inputSchema: { type: "object", properties: {} },
      outputSchema: { type: "object", properties: {} },
      skills: [],
    });
  });

  it("null fields take their defaults too", () => {
    expect(defaultAgentDefinition({ purpose: null, skills: null } as never)).toMatchObject({
      purpose: "Purpose pending review",
      skills: [],
    });
  });

  it("trims text and list items, drops blank and repeated items keeping the first", () => {
    const definition = normalizeAgentDefinition({
      ...base,
      name: "\u3000 Writer \n",
      skills: [" drafting", "outline", "", "\u3000", "drafting ", "outline"],
      responsibilities: ["write", " write"],
    });
    expect(definition.name).toBe("Writer");
    expect(definition.skills).toEqual(["drafting", "outline"]);
    expect(definition.responsibilities).toEqual(["write"]);
  });

  it.each([
    ["a list", [], "definition must be an object"],
    ["null", null, "definition must be an object"],
    ["a blank name", { ...base, name: " \u3000" }, "name is required"],
    ["a name that is not text", { ...base, name: 5 }, "name is required"],
    [
      "a name of 121 units",
      { ...base, name: "n".repeat(121) },
      "name must be at most 120 characters",
    ],
    [
      "a role of 201 units",
      { ...base, role: "r".repeat(201) },
      "role must be at most 200 characters",
    ],
    [
      "purpose of 4001",
      { ...base, purpose: "p".repeat(4001) },
      "purpose must be at most 4000 characters",
    ],
    ["missing instructions", { ...base, instructions: undefined }, "instructions is required"],
    ["an unknown department", { ...base, department: "legal" }, "department is invalid"],
    [
      "blank responsibilities",
      { ...base, responsibilities: [" ", ""] },
      "responsibilities must not be empty",
    ],
    ["skills as text", { ...base, skills: "drafting" }, "skills must be an array"],
    ["a numeric skill", { ...base, skills: ["a", 1] }, "skills items must be strings"],
    [
      "an item of 201 units",
      { ...base, qualityRules: ["q".repeat(201)] },
      "qualityRules item must be at most 200 characters",
    ],
    ["inputSchema as a list", { ...base, inputSchema: [] }, "inputSchema must be an object"],
    [
      "a missing outputSchema",
      { ...base, outputSchema: undefined },
      "outputSchema must be an object",
    ],
  ])("refuses %s", (_case, value, message) => {
    expect(refusal(() => normalizeAgentDefinition(value))).toEqual(
      new AgentValidationError(message),
    );
  });

  it.each([
    ["Email-Send", "Email-Send"],
    ["a blank inside", "email send"],
    ["capitals", "SHELL"],
    ["a mixed run of blanks and hyphens", " filesystem - write "],
  ])("refuses a dangerous tool written with %s", (_case, tool) => {
    const error = refusal(() =>
      normalizeAgentDefinition({ ...base, toolPermissions: ["search", tool] }),
    );
    expect(error).toBeInstanceOf(AgentValidationError);
    expect((error as Error).message).toBe(
      `toolPermissions must not include dangerous tool "${tool.trim()}" without explicit human grant`,
    );
  });

  it("reports a dangerous tool before any other fault", () => {
    expect(
      refusal(() => normalizeAgentDefinition({ name: "", toolPermissions: ["billing"] })),
    ).toEqual(
      new AgentValidationError(
        'toolPermissions must not include dangerous tool "billing" without explicit human grant',
      ),
    );
  });

  it("accepts harmless tools that merely contain a dangerous word", () => {
    const tools = ["shell_docs", "delete_draft_preview", "web_search"];
    expect(normalizeAgentDefinition({ ...base, toolPermissions: tools }).toolPermissions).toEqual(
      tools,
    );
  });
});

describe("agentDefinitionHash", () => {
  it("is the sha256 of the canonical text of the normalised definition", async () => {
    expect(await agentDefinitionHash(base)).toBe(await sha256Hex(stableStringify(base)));
  });

  it("does not depend on key order, blanks around text or repeated list items", async () => {
    const untidy = Object.fromEntries(
      Object.entries({
        ...base,
        name: " Writer ",
        skills: ["a", " a"],
        unknownKey: true,
      }).reverse(),
    );
    expect(await agentDefinitionHash(untidy)).toBe(
      await agentDefinitionHash({ ...base, skills: ["a"] }),
    );
    expect(await agentDefinitionHash({ ...base, purpose: "other" })).not.toBe(
      await agentDefinitionHash(base),
    );
  });
});

describe("nextPatchVersion", () => {
  it.each([
    ["1.0.0", "1.0.1"],
    ["1.0.9", "1.0.10"],
    ["2.3.9", "2.3.10"],
    ["1.02.007", "1.2.8"],
    ["0.0.99999999999999999999", "0.0.100000000000000000000"],
  ])("%s gives %s", (version, next) => {
    expect(nextPatchVersion(version)).toBe(next);
  });

  it.each([
    ["1.0", "semanticVersion must be MAJOR.MINOR.PATCH"],
    ["1.0.0-beta", "semanticVersion must be MAJOR.MINOR.PATCH"],
    ["", "semanticVersion is required"],
    ["1.0.".padEnd(33, "0"), "semanticVersion must be at most 32 characters"],
  ])("refuses %j", (version, message) => {
    expect(refusal(() => nextPatchVersion(version))).toEqual(new AgentValidationError(message));
  });
});

describe("agent record check", () => {
  const stored = {
    agentId: "agt_1",
    companyId: "cmp_1",
    displayName: "Writer",
    department: "content",
    roleKey: "note_writer",
    lifecycleStatus: "draft",
    activeVersionId: null,
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
  };

  it("accepts a stored agent and adds the schema version", () => {
    expect(checkAgentRecord(stored)).toEqual({ ...stored, schemaVersion: 1 });
  });

  it.each([
    ["a list", [], "invalid agent record"],
    ["an unknown status", { ...stored, lifecycleStatus: "retired" }, "invalid lifecycleStatus"],
    ["a blank id", { ...stored, agentId: " " }, "agentId is required"],
    [
      "a long active version id",
      { ...stored, activeVersionId: "v".repeat(121) },
      "activeVersionId must be at most 120 characters",
    ],
    [
      "an upper-case role key",
      { ...stored, roleKey: "Note_writer" },
      "roleKey must be snake_case starting with a letter (a-z0-9_)",
    ],
    [
      "a leading digit",
      { ...stored, roleKey: "1writer" },
      "roleKey must be snake_case starting with a letter (a-z0-9_)",
    ],
    [
      "a hyphen",
      { ...stored, roleKey: "note-writer" },
      "roleKey must be snake_case starting with a letter (a-z0-9_)",
    ],
    [
      "a role key of 81",
      { ...stored, roleKey: "r".repeat(81) },
      "roleKey must be at most 80 characters",
    ],
    [
      "a long timestamp",
      { ...stored, updatedAt: "t".repeat(65) },
      "updatedAt must be at most 64 characters",
    ],
  ])("refuses %s", (_case, record, message) => {
    expect(refusal(() => checkAgentRecord(record))).toEqual(new AgentValidationError(message));
  });
});

describe("contract fields", () => {
  const field = (key: string, required = false, type = "string"): ContractField => ({
    key,
    type: type as ContractField["type"],
    required,
    description: `${key} text`,
  });

  it("reads a schema's properties as fields and writes back only type, properties, required", () => {
    const schema = {
      type: "object",
      additionalProperties: false,
      properties: {
        draft: { type: "string", description: "本文", minLength: 1 },
        headline: { type: "string" },
      },
      required: ["draft", 3],
    };
    const fields = schemaToFields(schema);
    expect(fields).toEqual([
      { key: "draft", type: "string", required: true, description: "本文" },
      { key: "headline", type: "string", required: false, description: "" },
    ]);
    expect(fieldsToSchema(fields)).toEqual({
      type: "object",
      properties: {
        draft: { type: "string", description: "本文" },
        headline: { type: "string", description: "" },
      },
      required: ["draft"],
    });
  });

  it("fieldsToSchema trims keys, skips blank ones, lets a later field replace an earlier one", () => {
    expect(
      fieldsToSchema([
        field(" title ", true),
        field(" \u3000"),
        field("count", false, "integer"),
        field("title", false, "number"),
      ]),
    ).toEqual({
      type: "object",
      properties: {
        title: { type: "number", description: "title text" },
        count: { type: "string", description: "count text" },
      },
      required: ["title"],
    });
    expect(fieldsToSchema([])).toEqual({ type: "object", properties: {} });
  });

  it.each([
    ["not an object", "schema"],
    ["properties as a list", { properties: [] }],
    ["no properties", { type: "object" }],
  ])("schemaToFields gives no fields for %s", (_case, schema) => {
    expect(schemaToFields(schema)).toEqual([]);
  });

  it.each([
    ["absent", undefined, []],
    ["empty", "", []],
    ["not JSON", "{", []],
    ["not a list", '{"key":"a"}', []],
    [
      "entries with and without usable keys",
      JSON.stringify([
        { key: " brief ", type: "object", required: 1, description: "d" },
        { key: "" },
        { key: 5 },
        "text",
        { key: "notes", type: "date" },
      ]),
      [
        { key: "brief", type: "object", required: true, description: "d" },
        { key: "notes", type: "string", required: false, description: "" },
      ],
    ],
  ])("parseContractFieldsJson: %s", (_case, text, fields) => {
    expect(parseContractFieldsJson(text)).toEqual(fields);
  });
});
