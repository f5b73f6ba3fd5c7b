import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { foundCompany } from "../../test-support/company-fixture";
import { hostPerFile, wavingInvoke } from "../../test-support/host";
import {
  agentDefinitionHash,
  AgentService,
  SqliteAgentRepository,
  type CreateAgentInput,
} from "../agents";
import { SqliteCompanyRepository } from "../company";
import type { AppSqlClient } from "../shared";
import { SqliteWorkflowRepository, WorkflowService } from "../workflows";
import {
  ADDITIONAL_ROLES,
  additionalEmployeeInput,
  ARTICLE_DRAFT_SCHEMA,
  ensureArticlePipeline,
  FINAL_ARTICLE_SCHEMA,
  firstEmployeeInput,
} from ".";

const host = hostPerFile();
let db: AppSqlClient;
let agents: AgentService;
let workflows: WorkflowService;
let companyId: string;

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  agents = new AgentService(new SqliteAgentRepository(db), new SqliteCompanyRepository(db));
  workflows = new WorkflowService(
    new SqliteWorkflowRepository(db),
    new SqliteAgentRepository(db),
    new SqliteCompanyRepository(db),
  );
});

beforeEach(async () => {
  companyId = await foundCompany(new SqliteCompanyRepository(db));
});

async function hire(input: CreateAgentInput) {
  const { agent, versions } = await agents.createDraftFromManual(input);
  await agents.activate(agent.agentId, versions[0].agentVersionId);
  return agent.agentId;
}

const guidedEditor = () => additionalEmployeeInput(companyId, ADDITIONAL_ROLES[0], "", "料理");

const count = async (table: "agents" | "workflows") =>
  (await db.select(`SELECT COUNT(*) AS n FROM ${table} WHERE company_id = $1`, [companyId]))[0].n;

/** Every row the preparation may write, to show a refused batch left the database as it was. */
const everything = async () => ({
  agents: await db.select("SELECT * FROM agents ORDER BY rowid"),
  versions: await db.select("SELECT * FROM agent_versions ORDER BY rowid"),
  workflows: await db.select("SELECT * FROM workflows ORDER BY rowid"),
  workflowVersions: await db.select("SELECT * FROM workflow_versions ORDER BY rowid"),
  pins: await db.select("SELECT * FROM workflow_agent_dependencies ORDER BY rowid"),
});

async function activeDefinition(workflowVersionId: string) {
  const version = await new SqliteWorkflowRepository(db).getVersion(workflowVersionId);
  expect(version?.versionStatus).toBe("active");
  return version!.definition;
}

describe("ensureArticlePipeline", () => {
  it("reuses the guided writer, maps its article to the approval, and hires a fitting editor", async () => {
    const writerId = await hire(firstEmployeeInput(companyId, "ミナ", "料理"));
    const guidedEditorId = await hire(guidedEditor());

    const pipeline = await ensureArticlePipeline(
      companyId,
      { agents, workflows, db },
      { stamp: "111" },
    );
    expect(pipeline.writerAgentId).toBe(writerId);
    expect(pipeline.editorAgentId).not.toBe(guidedEditorId);
    expect(pipeline.workflowName).toBe("記事の仕事手順 111");

    // The guided editor declares neither inputDraft nor article: a new editor borrows its name.
    const editor = await agents.getDetail(pipeline.editorAgentId);
    expect(editor?.agent).toMatchObject({
      displayName: "文章を整える人",
      roleKey: "article_editor_111",
      lifecycleStatus: "active",
    });
    expect(editor?.versions[0].definition).toMatchObject({
      name: "文章を整える人",
      role: "記事の仕上げ担当",
      outputSchema: FINAL_ARTICLE_SCHEMA,
    });

    const detail = await workflows.getDetail(pipeline.workflowId);
    expect(detail?.workflow).toMatchObject({
      name: "記事の仕事手順 111",
      description: "Phase 5B 記事制作（Writer → 承認 → Editor）",
      lifecycleStatus: "active",
      activeVersionId: pipeline.workflowVersionId,
    });
    const definition = await activeDefinition(pipeline.workflowVersionId);
    expect(definition).toMatchObject({
      purpose: "記事作成: Writer → Human Approval → Editor → 完成原稿",
      metadata: { phase5b: "article_pipeline", stamp: "111" },
      failurePolicy: { onNodeFailure: "stop" },
      approvalPolicy: { requireHumanApprovalForHighRisk: true },
    });
    expect(definition.nodes.map((node) => [node.nodeId, node.type, node.label])).toEqual([
      ["node_start", "start", "START"],
      ["node_writer", "agent", "Writer"],
      ["node_ha", "human_approval", "下書き確認"],
      ["node_editor", "agent", "Editor"],
      ["node_end", "end", "END"],
    ]);
    expect(definition.nodes[2]).toMatchObject({
      title: "記事下書きの承認",
      approvalType: "content_review",
      required: true,
    });
    expect(definition.edges.map((edge) => [edge.edgeId, edge.mapping])).toEqual([
      ["e_start_writer", []],
      ["e_writer_ha", [{ fromKey: "article", toKey: "payload" }]],
      ["e_ha_editor", [{ fromKey: "payload", toKey: "inputDraft" }]],
      [
        "e_editor_end",
        [
          { fromKey: "article", toKey: "article" },
          { fromKey: "title", toKey: "title" },
        ],
      ],
    ]);
    expect(
      (await workflows.validateVersion(pipeline.workflowId, pipeline.workflowVersionId)).preview
        .overall,
    ).toBe("READY");
  });

  it("prepares twice without adding agents or workflows", async () => {
    await hire(firstEmployeeInput(companyId, "", null));
    await hire(guidedEditor());
    const first = await ensureArticlePipeline(companyId, { agents, workflows, db }, { stamp: "1" });
    const agentsAfterFirst = await count("agents");
    const second = await ensureArticlePipeline(
      companyId,
      { agents, workflows, db },
      { stamp: "2" },
    );
    expect(second).toEqual(first);
    expect(await count("agents")).toBe(agentsAfterFirst);
    expect(await count("workflows")).toBe(1);
  });

  it("hires both pipeline agents for a company without employees", async () => {
    const pipeline = await ensureArticlePipeline(
      companyId,
      { agents, workflows, db },
      { stamp: "7" },
    );
    const writer = await agents.getDetail(pipeline.writerAgentId);
    expect(writer?.agent).toMatchObject({
      displayName: "記事の下書き担当",
      roleKey: "article_writer_7",
      lifecycleStatus: "active",
    });
    expect(writer?.versions[0].definition).toMatchObject({
      role: "記事の下書き担当",
      skills: ["drafting", "outline"],
      inputSchema: { type: "object", properties: {}, additionalProperties: true },
      outputSchema: ARTICLE_DRAFT_SCHEMA,
    });
    expect((await agents.getDetail(pipeline.editorAgentId))?.agent.displayName).toBe(
      "記事の仕上げ担当",
    );
    const definition = await activeDefinition(pipeline.workflowVersionId);
    expect(definition.edges[1].mapping).toEqual([{ fromKey: "draft", toKey: "payload" }]);
  });

  it("takes the first fitting writer in list order, skipping one that needs input or is paused", async () => {
    const needsTopic = await hire({
      companyId,
      displayName: "話題が要る人",
      department: "content",
      roleKey: "writer",
      definition: {
        inputSchema: {
          type: "object",
          properties: { topic: { type: "string" } },
          required: ["topic"],
        },
        outputSchema: { type: "object", properties: { draft: { type: "string" } } },
      },
    });
    const paused = await hire(firstEmployeeInput(companyId, "休み中", null));
    await agents.pause(paused);
    const fitting = await hire({
      companyId,
      displayName: "本文を書く人",
      department: "content",
      roleKey: "blog_writer",
      definition: { outputSchema: { type: "object", properties: { body: {}, text: {} } } },
    });
    const pipeline = await ensureArticlePipeline(
      companyId,
      { agents, workflows, db },
      { stamp: "3" },
    );
    expect(pipeline.writerAgentId).toBe(fitting);
    expect(pipeline.writerAgentId).not.toBe(needsTopic);
    const definition = await activeDefinition(pipeline.workflowVersionId);
    expect(definition.edges[1].mapping).toEqual([{ fromKey: "body", toKey: "payload" }]);
  });

  it("reads in one wave and writes both hires and the active workflow in one batch, as a read gives them", async () => {
    const waving = wavingInvoke(host().invoke);
    const client = await connectAppDatabase(waving.invoke);
    const services = {
      agents: new AgentService(
        new SqliteAgentRepository(client),
        new SqliteCompanyRepository(client),
      ),
      workflows: new WorkflowService(
        new SqliteWorkflowRepository(client),
        new SqliteAgentRepository(client),
        new SqliteCompanyRepository(client),
      ),
      db: client,
    };
    waving.waves.length = 0;
    const pipeline = await ensureArticlePipeline(companyId, services, { stamp: "8" });
    expect(waving.waves).toEqual([
      ["sql_select", "sql_select", "sql_select"],
      ["app_sql_run_transaction"],
    ]);
    const detail = await workflows.getDetail(pipeline.workflowId);
    expect(detail?.workflow.activeVersionId).toBe(pipeline.workflowVersionId);
    expect(
      (await workflows.validateVersion(pipeline.workflowId, pipeline.workflowVersionId)).preview
        .overall,
    ).toBe("READY");
    for (const agentId of [pipeline.writerAgentId, pipeline.editorAgentId]) {
      expect((await agents.getDetail(agentId))?.agent.lifecycleStatus).toBe("active");
    }
  });

  it("leaves the database as it was when the batch's last statement is refused", async () => {
    const before = await everything();
    const refusal = ensureArticlePipeline(
      companyId,
      { agents, workflows, db },
      {
        stamp: "9",
        alsoRecord: (tx) =>
          tx.executeChecked("UPDATE companies SET name = name WHERE company_id = $1", ["none"], 1),
      },
    );
    await expect(refusal).rejects.toMatchObject({
      name: "WorkflowStorageError",
      cause: expect.stringMatching(/rows_affected mismatch/),
    });
    expect(await everything()).toEqual(before);
  });

  it("keeps the editor it hired when the workflow's checks refuse the reused writer", async () => {
    // A writer whose schema the run-time checks cannot hold, stored past the service's check.
    const { agent, versions } = await agents.createDraftFromManual(
      firstEmployeeInput(companyId, "ミナ", null),
    );
    const definition = structuredClone(versions[0].definition);
    Object.assign(Object.values(definition.outputSchema.properties as object)[0], {
      pattern: "x",
    });
    await db.execute(
      "UPDATE agent_versions SET definition_json = $1, definition_hash = $2 WHERE agent_version_id = $3",
      [
        JSON.stringify(definition),
        await agentDefinitionHash(definition),
        versions[0].agentVersionId,
      ],
    );
    await agents.activate(agent.agentId, versions[0].agentVersionId);
    const refusal = ensureArticlePipeline(companyId, { agents, workflows, db }, { stamp: "5" });
    await expect(refusal).rejects.toMatchObject({
      name: "WorkflowValidationError",
      message: "Activate blocked by validation",
    });
    expect(await count("workflows")).toBe(0);
    const editors = await db.select(
      "SELECT lifecycle_status FROM agents WHERE company_id = $1 AND role_key = 'article_editor_5'",
      [companyId],
    );
    expect(editors).toEqual([{ lifecycle_status: "active" }]);
  });
});
