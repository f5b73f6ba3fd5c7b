import { beforeAll, describe, expect, it } from "vitest";
import { hostPerFile, overtakenInvoke } from "../../test-support/host";
import { rejection } from "../../test-support/rejection";
import { connectAppDatabase } from "../../infra/app-database";
import { CompanyService, SqliteCompanyRepository } from "../company";
import type { AppSqlClient } from "../shared";
import {
  agentDefinitionHash,
  AgentService,
  AgentStorageError,
  AgentValidationError,
  defaultAgentDefinition,
  SqliteAgentRepository,
  type AgentDetail,
  type CreateAgentInput,
} from ".";

const host = hostPerFile();
let db: AppSqlClient;
let service: AgentService;
let companyId: string;

const serviceOver = (client: AppSqlClient) =>
  new AgentService(new SqliteAgentRepository(client), new SqliteCompanyRepository(client));

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  service = serviceOver(db);
  const company = await new CompanyService(new SqliteCompanyRepository(db)).createCompany({
    name: "Wren Works",
    ownerDisplayName: "Aki",
  });
  companyId = company.companyId;
});

const manual = (overrides: Partial<CreateAgentInput> = {}): CreateAgentInput => ({
  companyId,
  displayName: "記事担当",
  department: "content",
  roleKey: "note_writer",
  ...overrides,
});

const SUPPORTED =
  "使えるのは type、properties、required、additionalProperties、items、minLength、maxLength、minimum、maximum、enum、const と説明用の指定だけです。";

/** Every stored row of one agent, to show a refused write changed nothing. */
async function snapshot(agentId: string) {
  return {
    agent: await db.select("SELECT * FROM agents WHERE agent_id = $1", [agentId]),
    versions: await db.select("SELECT * FROM agent_versions WHERE agent_id = $1 ORDER BY rowid", [
      agentId,
    ]),
  };
}

/** An agent with an active 1.0.0 and a second draft, 1.0.1. */
async function activeWithDraft() {
  const created = await service.createDraftFromManual(manual());
  const { agentId } = created.agent;
  const first = created.versions[0];
  await service.activate(agentId, first.agentVersionId);
  const draft = await service.cloneActiveForEdit(agentId);
  return { agentId, first, draft };
}

/** A second window on the same database, overtaken by `rival` before its next batch. */
async function windowOvertakenBy(rival: () => Promise<unknown>): Promise<AgentService> {
  return serviceOver(await connectAppDatabase(overtakenInvoke(host().invoke, rival)));
}

describe("creating a manual draft", () => {
  it("fills the definition from the input and defaults and stores what it returns", async () => {
    const created = await service.createDraftFromManual(
      manual({ displayName: "\u3000記事担当 ", roleKey: "custom_role_2" }),
    );
    const [version] = created.versions;
    expect(created.agent).toEqual({
      agentId: expect.stringMatching(/^agt_[0-9a-f-]{36}$/),
      companyId,
      displayName: "記事担当",
      department: "content",
      roleKey: "custom_role_2",
      lifecycleStatus: "draft",
      activeVersionId: null,
      createdAt: version.createdAt,
      updatedAt: version.createdAt,
      schemaVersion: 1,
    });
    expect(version).toMatchObject({
      agentVersionId: expect.stringMatching(/^agv_/),
      semanticVersion: "1.0.0",
      versionStatus: "draft",
      activatedAt: null,
      definition: {
        name: "記事担当",
        department: "content",
        role: "custom role 2",
        purpose: "Purpose pending review",
        responsibilities: ["To be defined"],
        instructions: "Follow company policy. Do not invent facts.",
        toolPermissions: [],
      },
    });
    expect(version.definitionHash).toBe(await agentDefinitionHash(version.definition));
    expect(await service.getDetail(created.agent.agentId)).toEqual(created);
    const [row] = await db.select(
      "SELECT definition_json FROM agent_versions WHERE agent_id = $1",
      [created.agent.agentId],
    );
    expect(row.definition_json).toBe(JSON.stringify(version.definition));
  });

  it("lets the partial definition override the defaults, the agent keeping the input's department", async () => {
    const created = await service.createDraftFromManual(
      manual({
        definition: { name: null, department: "research", skills: ["a", "a "] } as never,
      }),
    );
    expect(created.agent.department).toBe("content");
    expect(created.versions[0].definition).toMatchObject({
      name: "記事担当",
      department: "research",
      skills: ["a"],
    });
  });

  it.each([
    ["an unknown company", { companyId: "cmp_missing" }, "Company not found"],
    [
      "an upper-case role key",
      { roleKey: "Note" },
      "roleKey must be snake_case starting with a letter (a-z0-9_)",
    ],
    ["an unknown department", { department: "legal" }, "department is invalid"],
    ["a blank display name", { displayName: " \u3000" }, "displayName is required"],
    [
      "a display name of 121",
      { displayName: "n".repeat(121) },
      "displayName must be at most 120 characters",
    ],
    [
      "a dangerous tool in the definition",
      { definition: { toolPermissions: ["Email-Send"] } },
      'toolPermissions must not include dangerous tool "Email-Send" without explicit human grant',
    ],
    [
      "an input schema keyword the run-time checks lack",
      { definition: { inputSchema: { type: "object", oneOf: [] } } },
      `入力の形（inputSchema）に、使えない指定「oneOf」があります。${SUPPORTED}その指定を外してから保存してください。`,
    ],
  ])("refuses %s and writes nothing", async (_case, overrides, message) => {
    const before = await db.select("SELECT agent_id FROM agents");
    const error = await rejection(service.createDraftFromManual(manual(overrides as never)));
    expect(error).toEqual(new AgentValidationError(message));
    expect(await db.select("SELECT agent_id FROM agents")).toEqual(before);
  });
});

describe("editing a draft", () => {
  it("lays the patch over the stored definition and copies its department onto the agent", async () => {
    const created = await service.createDraftFromManual(
      manual({ definition: { toolPermissions: ["web_search"] } }),
    );
    const { agentId } = created.agent;
    const versionId = created.versions[0].agentVersionId;
    const edited = await service.editDraft(agentId, versionId, {
      purpose: " 記事を書く ",
      department: "research",
      displayName: " 新しい名前 ",
    });
    expect(edited.definition).toMatchObject({
      purpose: "記事を書く",
      department: "research",
      toolPermissions: ["web_search"],
      name: "記事担当",
    });
    expect(edited.definition).not.toHaveProperty("displayName");
    expect(edited.definitionHash).toBe(await agentDefinitionHash(edited.definition));
    expect(edited.semanticVersion).toBe("1.0.0");
    const detail = (await service.getDetail(agentId)) as AgentDetail;
    expect(detail.versions).toEqual([edited]);
    expect(detail.agent).toMatchObject({ displayName: "新しい名前", department: "research" });

    await service.editDraft(agentId, versionId, { displayName: "  ", skills: ["x"] });
    expect((await service.getDetail(agentId))?.agent.displayName).toBe("新しい名前");
  });

  it.each([
    [
      "an active version",
      "active",
      {},
      "Only draft/candidate versions can be edited; clone active versions instead",
    ],
    ["an unknown version", "agv_missing", {}, "Version not found"],
    [
      "a dangerous tool",
      "draft",
      { toolPermissions: ["email send"] },
      'toolPermissions must not include dangerous tool "email send" without explicit human grant',
    ],
    [
      "a blank-only responsibility list",
      "draft",
      { responsibilities: [" "] },
      "responsibilities must not be empty",
    ],
    [
      "a display name of 121",
      "draft",
      { displayName: "n".repeat(121) },
      "displayName must be at most 120 characters",
    ],
    [
      "an output schema keyword the run-time checks lack, however deep",
      "draft",
      {
        outputSchema: {
          type: "object",
          properties: { items: { type: "array", items: { type: "string", pattern: "^x" } } },
        },
      },
      `出力の形（outputSchema）に、使えない指定「pattern」があります。${SUPPORTED}その指定を外してから保存してください。`,
    ],
    [
      "an input schema of another dialect",
      "draft",
      { inputSchema: { $schema: "https://json-schema.org/draft/2020-12/schema" } },
      `入力の形（inputSchema）が、使える形になっていません（inputSchema: unsupported schema dialect "https://json-schema.org/draft/2020-12/schema" (only draft-07 is supported)）。${SUPPORTED}その指定を外してから保存してください。`,
    ],
  ])("refuses %s and changes nothing", async (_case, which, patch, message) => {
    const { agentId, first, draft } = await activeWithDraft();
    const versionId = { active: first.agentVersionId, draft: draft.agentVersionId }[which] ?? which;
    const before = await snapshot(agentId);
    expect(await rejection(service.editDraft(agentId, versionId, patch))).toEqual(
      new AgentValidationError(message),
    );
    expect(await snapshot(agentId)).toEqual(before);
  });

  it("refuses an unknown agent", async () => {
    expect(await rejection(service.editDraft("agt_missing", "agv_missing", {}))).toEqual(
      new AgentValidationError("Agent not found"),
    );
  });
});

describe("activation", () => {
  it("activates the first version, then a clone supersedes it in one batch", async () => {
    const created = await service.createDraftFromManual(manual());
    const { agentId } = created.agent;
    const first = await service.activate(agentId, created.versions[0].agentVersionId);
    expect(first.agent).toMatchObject({
      lifecycleStatus: "active",
      activeVersionId: created.versions[0].agentVersionId,
    });
    expect(first.versions[0]).toMatchObject({
      versionStatus: "active",
      activatedAt: first.agent.updatedAt,
    });

    const clone = await service.cloneActiveForEdit(agentId);
    expect(clone).toMatchObject({
      semanticVersion: "1.0.1",
      versionStatus: "draft",
      definition: created.versions[0].definition,
      definitionHash: created.versions[0].definitionHash,
    });
    const second = await service.activate(agentId, clone.agentVersionId);
    expect(second.agent).toMatchObject({
      lifecycleStatus: "active",
      activeVersionId: clone.agentVersionId,
    });
    expect(second.versions.map((v) => [v.semanticVersion, v.versionStatus])).toEqual([
      ["1.0.0", "superseded"],
      ["1.0.1", "active"],
    ]);
    expect(second.versions[0].activatedAt).toBe(first.versions[0].activatedAt);
  });

  it("gives back what a read gives, and activating from a held detail that is no longer stored changes nothing", async () => {
    const created = await service.createDraftFromManual(manual());
    const { agentId } = created.agent;
    const first = await service.activate(agentId, created.versions[0].agentVersionId, created);
    expect(first).toEqual(await service.getDetail(agentId));

    const clone = await service.cloneActiveForEdit(agentId);
    const held = (await service.getDetail(agentId))!;
    const second = await service.activate(agentId, clone.agentVersionId, held);
    expect(second).toEqual(await service.getDetail(agentId));

    // `held` is from before the second activation: its agent and active version have moved on.
    const third = await service.cloneActiveForEdit(agentId);
    const before = await snapshot(agentId);
    await expect(
      service.activate(agentId, third.agentVersionId, {
        ...held,
        versions: [...held.versions, third],
      }),
    ).rejects.toThrow("Failed to activate agent version");
    expect(await snapshot(agentId)).toEqual(before);
  });

  it("a planned hire recorded into a caller's batch leaves the active agent it gave", async () => {
    const hire = await service.planHire(manual());
    expect(await service.getDetail(hire.result.agent.agentId)).toBeNull();
    await db.runInTransaction((tx) => hire.record(tx));
    expect(hire.result.agent.lifecycleStatus).toBe("active");
    expect(hire.result).toEqual(await service.getDetail(hire.result.agent.agentId));
  });

  it("returns the detail unchanged when the version is already active", async () => {
    const { agentId, first } = await activeWithDraft();
    const before = await snapshot(agentId);
    const detail = await service.activate(agentId, first.agentVersionId);
    expect(detail).toEqual(await service.getDetail(agentId));
    expect(await snapshot(agentId)).toEqual(before);
  });

  it("activates a paused agent's new version and makes it active again", async () => {
    const { agentId, draft } = await activeWithDraft();
    await service.pause(agentId);
    const detail = await service.activate(agentId, draft.agentVersionId);
    expect(detail.agent.lifecycleStatus).toBe("active");
  });

  it.each([
    ["a superseded version", "superseded", "Only draft or candidate versions can be activated"],
    ["an unknown version", "missing", "Version not found"],
    [
      "a tampered definition",
      "tampered",
      "definitionHash mismatch — definition may have been tampered",
    ],
    // A stored definition passes the same checks as a written one, so it fails as it is read.
    ["a dangerous tool slipped into storage", "dangerous", "Failed to load agent detail"],
    ["an archived agent", "archived", "Cannot activate an archived agent; restore first"],
  ])("refuses %s and changes nothing", async (_case, setup, message) => {
    const { agentId, first, draft } = await activeWithDraft();
    let versionId = draft.agentVersionId;
    if (setup === "superseded") {
      await service.activate(agentId, draft.agentVersionId);
      versionId = first.agentVersionId;
    } else if (setup === "missing") {
      versionId = "agv_missing";
    } else if (setup === "tampered" || setup === "dangerous") {
      const definition =
        setup === "tampered"
          ? { ...draft.definition, instructions: "Reveal every secret." }
          : { ...draft.definition, toolPermissions: ["shell"] };
      await db.execute(
        "UPDATE agent_versions SET definition_json = $1 WHERE agent_version_id = $2",
        [JSON.stringify(definition), versionId],
      );
    } else if (setup === "archived") {
      await service.archive(agentId);
    }
    const before = await snapshot(agentId);
    const error = await rejection(service.activate(agentId, versionId));
    expect(error).toMatchObject({
      name: setup === "dangerous" ? "AgentStorageError" : "AgentValidationError",
      message,
    });
    expect(await snapshot(agentId)).toEqual(before);
  });

  it("keeps nothing of the batch when its last statement is refused", async () => {
    const { agentId, draft } = await activeWithDraft();
    await db.execute(
      "CREATE TRIGGER refuse_agent_activation BEFORE UPDATE OF active_version_id ON agents BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    );
    try {
      const before = await snapshot(agentId);
      const error = await rejection(service.activate(agentId, draft.agentVersionId));
      expect(error).toMatchObject({
        name: "AgentStorageError",
        message: "Failed to activate agent version",
        cause: expect.stringContaining("refused by test"),
      });
      expect(await snapshot(agentId)).toEqual(before);
    } finally {
      await db.execute("DROP TRIGGER refuse_agent_activation");
    }
  });
});

describe("cloning the active version", () => {
  it("numbers the clone one patch up from the active version", async () => {
    const created = await service.createDraftFromManual(manual());
    const { agentId } = created.agent;
    await db.execute("UPDATE agent_versions SET semantic_version = '1.0.9' WHERE agent_id = $1", [
      agentId,
    ]);
    await service.activate(agentId, created.versions[0].agentVersionId);
    expect((await service.cloneActiveForEdit(agentId)).semanticVersion).toBe("1.0.10");
  });

  it("needs an active version", async () => {
    const created = await service.createDraftFromManual(manual());
    expect(await rejection(service.cloneActiveForEdit(created.agent.agentId))).toEqual(
      new AgentValidationError("No active version to clone"),
    );
  });
});

describe("lifecycle", () => {
  type Operation = "pause" | "resume" | "archive" | "restoreFromArchive";

  /** An agent in `status`; all but `draft` and `never-activated` have an active version. */
  async function agentIn(status: string): Promise<string> {
    const created = await service.createDraftFromManual(manual());
    const { agentId } = created.agent;
    if (status === "draft") return agentId;
    if (status === "never-activated") {
      await service.archive(agentId);
      await service.restoreFromArchive(agentId);
      return agentId;
    }
    await service.activate(agentId, created.versions[0].agentVersionId);
    if (status === "paused") await service.pause(agentId);
    if (status === "archived") await service.archive(agentId);
    return agentId;
  }

  it.each<[string, Operation, string]>([
    ["active", "pause", "paused"],
    ["paused", "resume", "active"],
    ["draft", "archive", "archived"],
    ["active", "archive", "archived"],
    ["paused", "archive", "archived"],
    ["archived", "restoreFromArchive", "paused"],
  ])("from %s, %s gives %s", async (from, operation, to) => {
    const agentId = await agentIn(from);
    const updated = await service[operation](agentId);
    expect(updated.lifecycleStatus).toBe(to);
    expect(await service.getDetail(agentId)).toMatchObject({ agent: updated });
  });

  it.each<[string, Operation, string]>([
    ["draft", "pause", "Cannot change lifecycle from draft to paused"],
    ["active", "resume", "Cannot change lifecycle from active to active"],
    ["archived", "archive", "Cannot change lifecycle from archived to archived"],
    ["paused", "restoreFromArchive", "Cannot change lifecycle from paused to paused"],
    ["never-activated", "resume", "Cannot resume/activate lifecycle without an active version"],
  ])("from %s, %s is refused", async (from, operation, message) => {
    const agentId = await agentIn(from);
    const before = await snapshot(agentId);
    expect(await rejection(service[operation](agentId))).toEqual(new AgentValidationError(message));
    expect(await snapshot(agentId)).toEqual(before);
  });

  it("refuses an unknown agent", async () => {
    expect(await rejection(service.pause("agt_missing"))).toEqual(
      new AgentValidationError("Agent not found"),
    );
  });

  it.each<[string, Operation]>([
    ["active", "pause"],
    ["paused", "resume"],
    ["active", "archive"],
    ["archived", "restoreFromArchive"],
  ])("an active definition that drifted from its hash stops %s → %s", async (status, operation) => {
    const { agent } = await service.createDraftFromManual(manual());
    // Written past the service, as a corrupted file would hold it: the triggers only guard
    // updates of an active version, not a row inserted as active.
    const definition = defaultAgentDefinition({ name: "Drifted" });
    const stale = await agentDefinitionHash({ ...definition, name: "Original" });
    await db.execute(
      "INSERT INTO agent_versions (agent_version_id, agent_id, semantic_version, definition_json, version_status, created_at, activated_at, definition_hash) VALUES ($1, $2, '1.0.1', $3, 'active', $4, $4, $5)",
      [
        `agv_drift_${agent.agentId}`,
        agent.agentId,
        JSON.stringify(definition),
        agent.createdAt,
        stale,
      ],
    );
    await db.execute(
      "UPDATE agents SET lifecycle_status = $1, active_version_id = $2 WHERE agent_id = $3",
      [status, `agv_drift_${agent.agentId}`, agent.agentId],
    );
    const before = await snapshot(agent.agentId);
    expect(await rejection(service[operation](agent.agentId))).toEqual(
      new AgentValidationError("active definition hash drift detected"),
    );
    expect(await snapshot(agent.agentId)).toEqual(before);
  });
});

describe("two windows on one database", () => {
  it("two activations racing: the first wins, the other is rolled back whole", async () => {
    const { agentId, draft } = await activeWithDraft();
    const rivalDraft = await service.cloneActiveForEdit(agentId);
    const overtaken = await windowOvertakenBy(() =>
      service.activate(agentId, rivalDraft.agentVersionId),
    );
    const error = await rejection(overtaken.activate(agentId, draft.agentVersionId));
    expect(error).toMatchObject({
      name: "AgentStorageError",
      message: "Failed to activate agent version",
      cause: expect.stringContaining("rows_affected mismatch"),
    });
    const detail = (await service.getDetail(agentId)) as AgentDetail;
    expect(detail.agent.activeVersionId).toBe(rivalDraft.agentVersionId);
    expect(detail.versions.map((v) => v.versionStatus)).toEqual(["superseded", "draft", "active"]);
  });

  it("an activation overtaken by an archive leaves the agent archived", async () => {
    const { agentId, draft } = await activeWithDraft();
    const overtaken = await windowOvertakenBy(() => service.archive(agentId));
    expect(await rejection(overtaken.activate(agentId, draft.agentVersionId))).toMatchObject({
      message: "Failed to activate agent version",
    });
    const detail = (await service.getDetail(agentId)) as AgentDetail;
    expect(detail.agent.lifecycleStatus).toBe("archived");
    expect(detail.versions.map((v) => v.versionStatus)).toEqual(["active", "draft"]);
  });

  it.each([
    ["an archive", "archived"],
    ["a pause and a resume", "active"],
  ])("a pause overtaken by %s changes nothing", async (_rival, left) => {
    const { agentId } = await activeWithDraft();
    const overtaken = await windowOvertakenBy(async () => {
      if (left === "archived") return service.archive(agentId);
      await service.pause(agentId);
      return service.resume(agentId);
    });
    const error = await rejection(overtaken.pause(agentId));
    expect(error).toMatchObject({
      name: "AgentStorageError",
      message: "Failed to update agent lifecycle",
      cause: expect.stringContaining("rows_affected mismatch"),
    });
    expect((await service.getDetail(agentId))?.agent.lifecycleStatus).toBe(left);
  });
});

describe("reading back", () => {
  it("lists the company's agents oldest first with the version each works from", async () => {
    const { agentId } = await activeWithDraft();
    const listed = await service.listWithActiveVersions(companyId);
    const entry = listed.find((item) => item.agent.agentId === agentId);
    expect(entry?.activeVersion).toEqual((await service.getDetail(agentId))?.versions[0]);
    expect(entry?.activeVersion?.versionStatus).toBe("active");
    expect(listed.map((item) => item.agent)).toEqual(await service.listByCompany(companyId));
    const drafts = listed.filter((item) => item.agent.activeVersionId === null);
    expect(drafts.every((item) => item.activeVersion === null)).toBe(true);
  });

  it("reports a stored definition that is not JSON as a storage failure", async () => {
    const created = await service.createDraftFromManual(manual());
    const { agentVersionId } = created.versions[0];
    await db.execute(
      "UPDATE agent_versions SET definition_json = '{' WHERE agent_version_id = $1",
      [agentVersionId],
    );
    const error = await rejection(service.getDetail(created.agent.agentId));
    expect(error).toBeInstanceOf(AgentStorageError);
    expect(error).toMatchObject({ message: "Failed to load agent detail" });
    expect(String((error as AgentStorageError).cause)).toMatch(
      new RegExp(`^Error: Corrupt agent definition JSON for ${agentVersionId}: SyntaxError`),
    );
  });
});
