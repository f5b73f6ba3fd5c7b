import { beforeAll, describe, expect, it } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { hostPerFile } from "../../test-support/host";
import { rejection } from "../../test-support/rejection";
import { agentDefinitionHash, AgentService, SqliteAgentRepository } from "../agents";
import { CompanyService, SqliteCompanyRepository } from "../company";
import type { AppSqlClient } from "../shared";
import {
  defaultWorkflowDefinition,
  SqliteWorkflowRepository,
  WorkflowService,
  WorkflowStorageError,
  WorkflowValidationError,
  type ActivateWorkflowVersionArgs,
  type EdgeMapping,
  type WorkflowDefinition,
} from ".";

const host = hostPerFile();
let db: AppSqlClient;
let companyId: string;
let agents: AgentService;
let service: WorkflowService;

function workflowService(repository = new SqliteWorkflowRepository(db)) {
  return new WorkflowService(
    repository,
    new SqliteAgentRepository(db),
    new SqliteCompanyRepository(db),
  );
}

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  const company = await new CompanyService(new SqliteCompanyRepository(db)).createCompany({
    name: "Wren Works",
    ownerDisplayName: "Aki",
  });
  companyId = company.companyId;
  agents = new AgentService(new SqliteAgentRepository(db), new SqliteCompanyRepository(db));
  service = workflowService();
});

/** An active writer agent: takes a required topic, gives a draft. */
async function hireWriter() {
  const { agent, versions } = await agents.createDraftFromManual({
    companyId,
    displayName: "Writer",
    department: "content",
    roleKey: "article_writer",
    definition: {
      inputSchema: {
        type: "object",
        properties: { topic: { type: "string" } },
        required: ["topic"],
      },
      outputSchema: { type: "object", properties: { draft: { type: "string" } } },
    },
  });
  await agents.activate(agent.agentId, versions[0].agentVersionId);
  return { agentId: agent.agentId, versionId: versions[0].agentVersionId };
}

/** start -> writer -> approval -> end, all mapped. */
function articleGraph(pin: { agentId: string; versionId: string }): Partial<WorkflowDefinition> {
  const edge = (edgeId: string, fromNodeId: string, toNodeId: string, mapping: EdgeMapping[]) => ({
    edgeId,
    fromNodeId,
    toNodeId,
    mapping,
    condition: null,
    label: "",
  });
  return {
    inputSchema: { type: "object", properties: { topic: { type: "string" } } },
    nodes: [
      { nodeId: "node_start", type: "start", label: "START" },
      {
        nodeId: "node_writer",
        type: "agent",
        label: "Writer",
        agentId: pin.agentId,
        agentVersionId: pin.versionId,
      },
      {
        nodeId: "node_review",
        type: "human_approval",
        label: "Review",
        title: "Review the draft",
        description: "",
        approvalType: "content_review",
        required: true,
      },
      { nodeId: "node_end", type: "end", label: "END" },
    ],
    edges: [
      edge("e1", "node_start", "node_writer", [{ fromKey: "topic", toKey: "topic" }]),
      edge("e2", "node_writer", "node_review", [{ fromKey: "draft", toKey: "payload" }]),
      edge("e3", "node_review", "node_end", [{ fromKey: "payload", toKey: "article" }]),
    ],
  };
}

async function articleWorkflow(pin?: { agentId: string; versionId: string }) {
  const writer = pin ?? (await hireWriter());
  const detail = await service.createDraft({
    companyId,
    name: "記事ワークフロー",
    definition: articleGraph(writer),
  });
  return { writer, workflowId: detail.workflow.workflowId, v1: detail.versions[0] };
}

/** Everything stored about a workflow, to show a failed write changed nothing. */
async function snapshot(workflowId: string) {
  return {
    workflow: await db.select("SELECT * FROM workflows WHERE workflow_id = $1", [workflowId]),
    versions: await db.select(
      "SELECT * FROM workflow_versions WHERE workflow_id = $1 ORDER BY rowid",
      [workflowId],
    ),
    pins: await db.select(
      "SELECT d.* FROM workflow_agent_dependencies d JOIN workflow_versions v USING (workflow_version_id) WHERE v.workflow_id = $1 ORDER BY d.workflow_version_id, d.node_id",
      [workflowId],
    ),
  };
}

type Refusal = Error & { issues?: { code: string }[]; cause?: unknown };
const refusal = (promise: Promise<unknown>) => rejection<Refusal>(promise);

describe("createDraft", () => {
  it("makes a start-to-end draft 1.0.0 that validates and previews START and END", async () => {
    const created = await service.createDraft({
      companyId,
      name: " 新しい手順 ",
      description: " d ",
    });
    const { workflow, versions } = created;
    expect(workflow).toMatchObject({
      name: "新しい手順",
      description: "d",
      lifecycleStatus: "draft",
    });
    expect(versions[0]).toMatchObject({ semanticVersion: "1.0.0", versionStatus: "draft" });
    expect(versions[0].definition).toMatchObject({
      name: "新しい手順",
      purpose: "Purpose pending",
      approvalPolicy: { requireHumanApprovalForHighRisk: true },
      failurePolicy: { onNodeFailure: "stop" },
    });
    expect(await service.getDetail(workflow.workflowId)).toEqual(created);
    const { validation, preview } = await service.validateVersion(
      workflow.workflowId,
      versions[0].workflowVersionId,
    );
    expect(validation.ok).toBe(true);
    expect(preview.steps.map((step) => step.label)).toEqual(["START", "END"]);
    expect(preview.overall).toBe("READY");
  });

  it("stores one pin row per agent node", async () => {
    const { writer, v1 } = await articleWorkflow();
    expect(await new SqliteWorkflowRepository(db).listDependencies(v1.workflowVersionId)).toEqual([
      {
        workflowVersionId: v1.workflowVersionId,
        nodeId: "node_writer",
        agentId: writer.agentId,
        agentVersionId: writer.versionId,
      },
    ]);
  });

  it.each([
    ["an unknown company", { companyId: "cmp_none", name: "W" }, "Company not found"],
    ["a blank name", { name: " \u3000" }, "name is required"],
    ["a name of 161", { name: "n".repeat(161) }, "name must be at most 160 characters"],
    [
      "a name of 161 whose definition brings its own name",
      { name: "n".repeat(161), definition: { name: "short" } },
      "name must be at most 160 characters",
    ],
  ])("refuses %s and writes nothing", async (_case, input, message) => {
    const before = await db.select("SELECT COUNT(*) AS n FROM workflows");
    const error = await refusal(service.createDraft({ companyId, ...input } as never));
    expect(error).toBeInstanceOf(WorkflowValidationError);
    expect(error.message).toBe(message);
    expect(await db.select("SELECT COUNT(*) AS n FROM workflows")).toEqual(before);
  });

  it("turns a pin the database refuses into a storage error and keeps nothing", async () => {
    const writer = await hireWriter();
    const other = await hireWriter();
    const before = await db.select("SELECT COUNT(*) AS n FROM workflows");
    const error = await refusal(
      service.createDraft({
        companyId,
        name: "W",
        definition: articleGraph({ agentId: writer.agentId, versionId: other.versionId }),
      }),
    );
    expect(error).toBeInstanceOf(WorkflowStorageError);
    expect(error.message).toBe("Failed to create workflow draft");
    expect(String(error.cause)).toMatch(/must belong to agent_id/);
    expect(await db.select("SELECT COUNT(*) AS n FROM workflows")).toEqual(before);
  });
});

describe("editDraft", () => {
  it("replaces top-level parts, keeps the rest, and rewrites the pins", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    const saved = await service.editDraft(workflowId, v1.workflowVersionId, {
      name: "改訂版",
      description: "new",
      definition: { purpose: "Write weekly", nodes: v1.definition.nodes.slice(0, 1) },
    });
    expect(saved).toMatchObject({ semanticVersion: "1.0.0", versionStatus: "draft" });
    expect(saved.definition).toMatchObject({
      name: "改訂版",
      purpose: "Write weekly",
      edges: v1.definition.edges,
    });
    const detail = await service.getDetail(workflowId);
    expect(detail?.workflow).toMatchObject({ name: "改訂版", description: "new" });
    expect(detail?.versions).toEqual([saved]);
    const repo = new SqliteWorkflowRepository(db);
    expect(await repo.listDependencies(v1.workflowVersionId)).toEqual([]);
  });

  it.each([
    [
      "a name of 161 beside a short definition name",
      { name: "n".repeat(161), definition: { name: "short" } },
      "name must be at most 160 characters",
    ],
    ["a blank purpose", { definition: { purpose: " " } }, "purpose is required"],
    ["an unknown version", { versionId: "wfv_none" }, "Version not found"],
    ["an unknown workflow", { workflowId: "wf_none" }, "Workflow not found"],
  ])("refuses %s and writes nothing", async (_case, patch, message) => {
    const { workflowId, v1 } = await articleWorkflow();
    const before = await snapshot(workflowId);
    const ids = { workflowId, versionId: v1.workflowVersionId, ...patch };
    const error = await refusal(service.editDraft(ids.workflowId, ids.versionId, patch as never));
    expect(error).toBeInstanceOf(WorkflowValidationError);
    expect(error.message).toBe(message);
    expect(await snapshot(workflowId)).toEqual(before);
  });

  it("refuses an active version and a draft activated meanwhile", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    const stale = workflowService();
    const staleDetail = await stale.getDetail(workflowId);
    await service.activate(workflowId, v1.workflowVersionId);
    const error = await refusal(service.editDraft(workflowId, v1.workflowVersionId, {}));
    expect(error.message).toBe(
      "Only draft/candidate versions can be edited; clone active versions instead",
    );

    // A save that read the version while it was still a draft matches no row.
    const before = await snapshot(workflowId);
    const repo = new SqliteWorkflowRepository(db);
    const raced = await refusal(
      repo.updateDraftVersion(staleDetail!.versions[0], staleDetail!.workflow, []),
    );
    expect(String(raced)).toMatch(/rows_affected mismatch/i);
    expect(await snapshot(workflowId)).toEqual(before);
  });
});

describe("activate", () => {
  it("supersedes the previous active version in one batch and copies keep their source", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    const first = await service.activate(workflowId, v1.workflowVersionId);
    expect(first).toEqual(await service.getDetail(workflowId));
    expect(first.workflow).toMatchObject({
      lifecycleStatus: "active",
      activeVersionId: v1.workflowVersionId,
    });
    expect(first.versions[0].activatedAt).toMatch(/Z$/);

    const withV2 = await service.createDraftFromVersion(workflowId, v1.workflowVersionId);
    const v2 = withV2.versions[1];
    expect(v2).toMatchObject({ semanticVersion: "1.0.1", versionStatus: "draft" });
    expect(v2.definitionHash).toBe(v1.definitionHash);
    await db.execute(
      "UPDATE workflow_versions SET template_source = 'article' WHERE workflow_version_id = $1",
      [v2.workflowVersionId],
    );
    const withV3 = await service.createDraftFromVersion(workflowId, v2.workflowVersionId);
    expect(withV3.versions[2]).toMatchObject({
      semanticVersion: "1.0.2",
      templateSource: "article",
    });

    const second = await service.activate(workflowId, v2.workflowVersionId);
    expect(second).toEqual(await service.getDetail(workflowId));
    expect(second.workflow.activeVersionId).toBe(v2.workflowVersionId);
    expect(second.versions.map((v) => v.versionStatus)).toEqual(["superseded", "active", "draft"]);
  });

  it("returns the detail of an already active version without writing", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    await service.activate(workflowId, v1.workflowVersionId);
    const before = await snapshot(workflowId);
    const detail = await service.activate(workflowId, v1.workflowVersionId);
    expect(detail.workflow.activeVersionId).toBe(v1.workflowVersionId);
    expect(await snapshot(workflowId)).toEqual(before);
  });

  it("refuses a definition changed behind its hash", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    const tampered = { ...v1.definition, purpose: "Something else" };
    await db.execute(
      "UPDATE workflow_versions SET definition_json = $1 WHERE workflow_version_id = $2",
      [JSON.stringify(tampered), v1.workflowVersionId],
    );
    const before = await snapshot(workflowId);
    const error = await refusal(service.activate(workflowId, v1.workflowVersionId));
    expect(error).toBeInstanceOf(WorkflowValidationError);
    expect(error.message).toBe("definitionHash mismatch");
    expect(await snapshot(workflowId)).toEqual(before);
  });

  it("refuses pin rows that differ from the definition", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    await db.execute("DELETE FROM workflow_agent_dependencies WHERE workflow_version_id = $1", [
      v1.workflowVersionId,
    ]);
    const error = await refusal(service.activate(workflowId, v1.workflowVersionId));
    expect(error.message).toBe("workflow_agent_dependencies mismatch with definition");
    expect(error.issues).toEqual([
      {
        code: "dependency_table_mismatch",
        message: "Stored (nodeId, agentId, agentVersionId) set differs from definition pins",
      },
    ]);
  });

  it("refuses a graph with issues, listing each once", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    const [start, writer, , end] = v1.definition.nodes;
    const [toWriter] = v1.definition.edges;
    const stray = {
      ...toWriter,
      edgeId: "x",
      fromNodeId: "ghost",
      toNodeId: "node_end",
      mapping: [],
    };
    await service.editDraft(workflowId, v1.workflowVersionId, {
      definition: { nodes: [start, writer, end], edges: [toWriter, stray, stray] },
    });
    const error = await refusal(service.activate(workflowId, v1.workflowVersionId));
    expect(error.message).toBe("Activate blocked by validation");
    // Both stray edges lack their source; that issue is listed once.
    expect(error.issues?.map((issue) => issue.code)).toEqual([
      "missing_from_node",
      "duplicate_edge",
      "duplicate_edge_pair",
      "unreachable",
    ]);
  });

  it("needs review for a superseded pin, is blocked by a paused agent, and upgrades pins", async () => {
    const { writer, workflowId, v1 } = await articleWorkflow();
    await service.activate(workflowId, v1.workflowVersionId);
    const clone = await agents.cloneActiveForEdit(writer.agentId);
    await agents.activate(writer.agentId, clone.agentVersionId);

    const { workflow } = (await service.getDetail(workflowId))!;
    expect(await service.dependencyStatusForList(workflow)).toEqual({ status: "needs_review" });
    const withV2 = await service.createDraftFromVersion(workflowId, v1.workflowVersionId);
    const v2 = withV2.versions[1].workflowVersionId;
    expect((await service.validateVersion(workflowId, v2)).preview.overall).toBe("NEEDS_REVIEW");
    const review = await refusal(service.activate(workflowId, v2));
    expect(review.message).toBe("Activate requires all agent pins to be ready (active)");
    expect(review.issues).toEqual([
      { code: "dependency_not_ready", message: "Review superseded pins before activate" },
    ]);

    const upgraded = await service.upgradePinsToLatestDraft(workflowId);
    const v3 = upgraded.versions[2];
    expect(v3.semanticVersion).toBe("1.0.1");
    expect(v3.definition.nodes[1]).toMatchObject({ agentVersionId: clone.agentVersionId });

    await agents.pause(writer.agentId);
    expect((await service.validateVersion(workflowId, v3.workflowVersionId)).preview.overall).toBe(
      "BLOCKED",
    );
    const blocked = await refusal(service.activate(workflowId, v3.workflowVersionId));
    expect(blocked.message).toBe("Activate blocked by agent dependencies");
    expect(blocked.issues?.map((issue) => issue.code)).toEqual(["dependency_blocked"]);
    expect(await service.dependencyStatusForList(workflow)).toEqual({ status: "blocked" });
  });

  it("keeps nothing of an activation whose later statement fails", async () => {
    const { writer, workflowId, v1 } = await articleWorkflow();
    await service.activate(workflowId, v1.workflowVersionId);
    const other = await articleWorkflow(writer);
    const before = await snapshot(workflowId);
    // The supersede matches; activating a version of another workflow then matches no row.
    const error = await refusal(
      new SqliteWorkflowRepository(db).activateVersionAtomic({
        workflowId,
        versionId: other.v1.workflowVersionId,
        previousActiveVersionId: v1.workflowVersionId,
        activatedAt: "2030-01-01T00:00:00.000Z",
        updatedAt: "2030-01-01T00:00:00.000Z",
      }),
    );
    expect(String(error)).toMatch(/rows_affected mismatch/i);
    expect(await snapshot(workflowId)).toEqual(before);
  });

  it("lets exactly one of two racing activations win and keeps nothing of the other", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    await service.activate(workflowId, v1.workflowVersionId);
    await service.createDraftFromVersion(workflowId, v1.workflowVersionId);
    const { versions } = (await service.createDraftFromVersion(workflowId, v1.workflowVersionId))!;
    const [, v2, v3] = versions.map((v) => v.workflowVersionId);

    // Both activations read the same state before either writes.
    let arrived = 0;
    let release!: () => void;
    const bothRead = new Promise<void>((resolve) => (release = resolve));
    class Racing extends SqliteWorkflowRepository {
      override async activateVersionAtomic(args: ActivateWorkflowVersionArgs) {
        if (++arrived === 2) release();
        await bothRead;
        return super.activateVersionAtomic(args);
      }
    }
    const racing = workflowService(new Racing(db));
    const results = await Promise.allSettled([
      racing.activate(workflowId, v2),
      racing.activate(workflowId, v3),
    ]);
    const won = results.filter((r) => r.status === "fulfilled");
    const lost = results.filter((r) => r.status === "rejected");
    expect(won).toHaveLength(1);
    expect(lost).toHaveLength(1);
    expect((lost[0] as PromiseRejectedResult).reason).toMatchObject({
      name: "WorkflowStorageError",
      message: "Failed to activate workflow version",
    });
    const detail = (await service.getDetail(workflowId))!;
    const statuses = detail.versions.map((v) => v.versionStatus);
    expect(statuses.filter((s) => s === "active")).toHaveLength(1);
    expect(statuses.filter((s) => s === "draft")).toHaveLength(1);
    expect(statuses[0]).toBe("superseded");
    const winner = detail.versions.find((v) => v.versionStatus === "active")!;
    expect(detail.workflow.activeVersionId).toBe(winner.workflowVersionId);
    expect(detail.versions.find((v) => v.versionStatus === "draft")?.activatedAt).toBeNull();
  });
});

describe("runFullValidation", () => {
  it.each([
    ["an agent that does not exist", "agt_none", null, "node_writer: Agent missing"],
    ["a version that does not exist", null, "agv_none", "node_writer: Agent Version missing"],
  ])("turns %s into an agent_dependency issue", async (_case, agentId, versionId, message) => {
    const writer = await hireWriter();
    const pin = { agentId: agentId ?? writer.agentId, versionId: versionId ?? writer.versionId };
    const definition = defaultWorkflowDefinition(articleGraph(pin));
    const { validation, dependencies, agentSchemas } = await service.runFullValidation(definition);
    expect(validation.ok).toBe(false);
    expect(validation.issues).toEqual([{ code: "agent_dependency", message, path: "node_writer" }]);
    expect(dependencies.map((pin) => pin.status)).toEqual(["blocked"]);
    expect(agentSchemas.size).toBe(versionId ? 0 : 1);
  });

  it("checks mappings against the pinned version's schemas", async () => {
    const writer = await hireWriter();
    const graph = articleGraph(writer);
    graph.edges![0].mapping = [{ fromKey: "topic", toKey: "subject" }];
    const { validation, dependencies } = await service.runFullValidation(
      defaultWorkflowDefinition(graph),
    );
    expect(dependencies.map((pin) => pin.status)).toEqual(["ready"]);
    expect(validation.issues.map((issue) => [issue.code, issue.path])).toEqual([
      ["mapping_unknown_input", "e1"],
      ["mapping_missing_required", "node_writer"],
    ]);
  });
});

describe("schemas outside the supported subset", () => {
  it("block the preview, naming the keyword, whether the workflow's own or a pinned agent's", async () => {
    const { agent, versions } = await agents.createDraftFromManual({
      companyId,
      displayName: "Old writer",
      department: "content",
      roleKey: "old_writer",
    });
    // Saved before such schemas were refused on saving.
    const stored = {
      ...versions[0].definition,
      outputSchema: {
        type: "object",
        properties: { draft: { type: "string", pattern: "^#" } },
      },
    };
    await db.execute(
      "UPDATE agent_versions SET definition_json = $1, definition_hash = $2 WHERE agent_version_id = $3",
      [JSON.stringify(stored), await agentDefinitionHash(stored), versions[0].agentVersionId],
    );
    await agents.activate(agent.agentId, versions[0].agentVersionId);
    const graph = articleGraph({ agentId: agent.agentId, versionId: versions[0].agentVersionId });
    graph.outputSchema = { type: "object", properties: { article: { format: "email" } } };
    const { workflow, versions: drafts } = await service.createDraft({
      companyId,
      name: "古い記事の流れ",
      definition: graph,
    });

    const { preview } = await service.validateVersion(
      workflow.workflowId,
      drafts[0].workflowVersionId,
    );

    expect(preview.overall).toBe("BLOCKED");
    expect(preview.validation.issues).toEqual([
      {
        code: "unsupported_schema",
        message: 'workflow.output: unsupported schema keyword "format" at "article"',
      },
      {
        code: "unsupported_schema",
        message: 'agent(node_writer).output: unsupported schema keyword "pattern" at "draft"',
        path: "node_writer",
      },
    ]);
    expect(
      (await refusal(service.activate(workflow.workflowId, drafts[0].workflowVersionId))).issues,
    ).toHaveLength(2);
  });
});

describe("reads", () => {
  it("lists the most recently updated workflow first and reports list status", async () => {
    const older = await articleWorkflow();
    const newer = await articleWorkflow(older.writer);
    await service.activate(older.workflowId, older.v1.workflowVersionId);
    const listed = await service.listByCompany(companyId);
    const order = listed.map((w) => w.workflowId);
    expect(order.indexOf(older.workflowId)).toBeLessThan(order.indexOf(newer.workflowId));
    const statusOf = async (id: string) =>
      service.dependencyStatusForList(listed.find((w) => w.workflowId === id)!);
    expect(await statusOf(older.workflowId)).toEqual({ status: "ready" });
    expect(await statusOf(newer.workflowId)).toEqual({ status: "n/a" });
  });

  // Runs after the tests above have left workflows in every list state (ready, needs review,
  // blocked by a paused agent or a failed check, no active version).
  it("lists the page's rows as the one-by-one reads give them, in two selects", async () => {
    const oneByOne = async () =>
      Promise.all(
        (await service.listByCompany(companyId)).map(async (workflow) => {
          const detail = await service.getDetail(workflow.workflowId);
          const active = detail!.versions.find(
            (version) => version.workflowVersionId === workflow.activeVersionId,
          );
          const { status } = await service.dependencyStatusForList(workflow);
          return { workflow, activeVersion: active ?? null, status };
        }),
      );
    const review = await articleWorkflow();
    await service.activate(review.workflowId, review.v1.workflowVersionId);
    const clone = await agents.cloneActiveForEdit(review.writer.agentId);
    await agents.activate(review.writer.agentId, clone.agentVersionId);
    const expected = await oneByOne();
    expect(new Set(expected.map((row) => row.status))).toEqual(
      new Set(["ready", "needs_review", "blocked", "n/a"]),
    );
    const calls: string[] = [];
    const counted = workflowService(
      new SqliteWorkflowRepository(
        await connectAppDatabase((command, args) => {
          calls.push(command);
          return host().invoke(command, args);
        }),
      ),
    );
    const countedAgents = new SqliteAgentRepository(counted.workflows.db);
    const listing = new WorkflowService(counted.workflows, countedAgents, counted.companies);
    calls.length = 0;
    expect(await listing.listForPage(companyId)).toEqual(expected);
    expect(calls).toEqual(["sql_select", "sql_select"]);
  });

  it("fails the load of a version whose stored definition is corrupt, naming it", async () => {
    const { workflowId, v1 } = await articleWorkflow();
    await db.execute(
      "UPDATE workflow_versions SET definition_json = '{\"nodes\":' WHERE workflow_version_id = $1",
      [v1.workflowVersionId],
    );
    const error = await refusal(service.getDetail(workflowId));
    expect(error).toBeInstanceOf(WorkflowStorageError);
    expect(error.message).toBe("Failed to load workflow");
    expect(String(error.cause)).toContain(
      `Corrupt workflow definition JSON for ${v1.workflowVersionId}`,
    );
  });
});
