import { beforeAll, describe, expect, it } from "vitest";
import { hostPerFile, overtakenInvoke } from "../../test-support/host";
import { rejection } from "../../test-support/rejection";
import { fullHandoff, handoffOf } from "../../test-support/handoff-fixture";
import { connectAppDatabase } from "../../infra/app-database";
import { AgentService, SqliteAgentRepository, type AgentVersion } from "../agents";
import { CompanyService, SqliteCompanyRepository } from "../company";
import type { AppSqlClient } from "../shared";
import {
  HrService,
  HrValidationError,
  RuleBasedRecommendationProvider,
  SqliteHrRepository,
  type HrRecommendation,
} from ".";

const host = hostPerFile();
let db: AppSqlClient;
let service: HrService;
let agents: AgentService;
let companyId: string;

const hrOver = (client: AppSqlClient) =>
  new HrService(
    new SqliteHrRepository(client),
    new SqliteAgentRepository(client),
    new SqliteCompanyRepository(client),
    new RuleBasedRecommendationProvider(),
  );

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  service = hrOver(db);
  agents = new AgentService(new SqliteAgentRepository(db), new SqliteCompanyRepository(db));
  const company = await new CompanyService(new SqliteCompanyRepository(db)).createCompany({
    name: "Wren Works",
    ownerDisplayName: "Aki",
  });
  companyId = company.companyId;
});

/** A second window whose next batch is preceded by `rival`, run through the first window. */
async function windowOvertakenBy(rival: () => Promise<unknown>): Promise<HrService> {
  return hrOver(await connectAppDatabase(overtakenInvoke(host().invoke, rival)));
}

const countRows = async (table: string) =>
  Number((await db.select(`SELECT COUNT(*) AS n FROM ${table}`))[0].n);

/** A fresh recommendation of the full design, by role key. */
async function recommendation(roleKey: string): Promise<HrRecommendation> {
  const diagnosis = await service.diagnoseFromHandoff(fullHandoff(companyId));
  const found = diagnosis.recommendations.find((rec) => rec.roleKey === roleKey);
  if (!found) throw new Error(`no ${roleKey} recommended`);
  return found;
}

async function hiredVersion(agentId: string): Promise<AgentVersion> {
  const detail = await agents.getDetail(agentId);
  expect(detail?.versions).toHaveLength(1);
  return detail!.versions[0];
}

describe("diagnosis", () => {
  it("stores the diagnosis with its recommendations and reads them back in priority order", async () => {
    const handoff = fullHandoff(companyId);
    const diagnosis = await service.diagnoseFromHandoff(handoff);
    expect(diagnosis).toMatchObject({
      diagnosisId: expect.stringMatching(/^hrd_/),
      companyId,
      designId: "bd_full",
      handoffVersion: 1,
      summary: "Generated 6 recommendations",
      generatedAt: handoff.generatedAt,
    });
    expect(diagnosis.recommendations[0]).toMatchObject({
      recommendationId: expect.stringMatching(/^hrr_/),
      diagnosisId: diagnosis.diagnosisId,
      status: "proposed",
      createdAgentId: null,
      createdAt: diagnosis.createdAt,
    });
    expect(await service.getDiagnosis(diagnosis.diagnosisId)).toEqual(diagnosis);
    expect(await service.listRecommendations(diagnosis.diagnosisId)).toEqual(
      diagnosis.recommendations,
    );
    expect(await service.getDiagnosis("hrd_missing")).toBeNull();
  });

  it("weighs the recommendations against the company's stored agents", async () => {
    const writer = await agents.createDraftFromManual({
      companyId,
      displayName: "記事担当",
      department: "content",
      roleKey: "note_writer",
    });
    await agents.activate(writer.agent.agentId, writer.versions[0].agentVersionId);
    const diagnosis = await service.diagnoseFromHandoff(fullHandoff(companyId));
    expect(diagnosis.recommendations[0]).toMatchObject({
      roleKey: "note_writer",
      priority: "medium",
      hiringAdvice: "existing_covers",
      existingAgentId: writer.agent.agentId,
    });
    await agents.archive(writer.agent.agentId);
  });

  it.each([
    [
      "a hand-off of another version",
      () => ({ ...handoffOf({}, companyId), handoffVersion: 2 }),
      "handoffVersion mismatch: expected 1, got 2",
    ],
    [
      "a hand-off of an unknown company",
      () => handoffOf({}, "cmp_missing"),
      "Company not found for handoff",
    ],
  ])("refuses %s and stores nothing", async (_case, handoff, message) => {
    const before = await countRows("hr_diagnoses");
    expect(await rejection(service.diagnoseFromHandoff(handoff() as never))).toEqual(
      new HrValidationError(message),
    );
    expect(await countRows("hr_diagnoses")).toBe(before);
  });
});

describe("accepting a recommendation", () => {
  it("hires a tool-less draft agent, version 1.0.0, with the recommended contract", async () => {
    const rec = await recommendation("product_designer");
    const { recommendation: accepted, agentId } = await service.acceptRecommendationAsDraft(
      rec.recommendationId,
    );
    expect(accepted).toMatchObject({ status: "accepted_as_draft", createdAgentId: agentId });
    const detail = await agents.getDetail(agentId);
    expect(detail?.agent).toMatchObject({
      companyId,
      displayName: "商品の組み立て担当（要確認）",
      department: "product",
      roleKey: "product_designer",
      lifecycleStatus: "draft",
      activeVersionId: null,
    });
    const version = await hiredVersion(agentId);
    expect(version).toMatchObject({ semanticVersion: "1.0.0", versionStatus: "draft" });
    expect(version.definition).toMatchObject({
      name: "商品の組み立て担当（要確認）",
      purpose: "オファー明確化",
      responsibilities: [rec.recommendationReason],
      instructions:
        "Human-reviewed draft created from HR recommendation.\nDo not invent facts. Do not execute shell/HTML/SQL/native commands.\nUnresolved: 本命商品の確認",
      skills: ["product_framing"],
      qualityRules: ["価格や実績を捏造しない"],
      toolPermissions: [],
      inputSchema: {
        type: "object",
        properties: { offer_memo: { type: "string", description: "既存オファーメモ" } },
        required: ["offer_memo"],
      },
    });
    // The hired draft can be activated as it is: its stored hash matches its definition.
    await expect(agents.activate(agentId, version.agentVersionId)).resolves.toBeDefined();
  });

  it("writes two instruction lines when nothing is left open", async () => {
    const rec = await recommendation("note_writer");
    expect(rec.unresolvedDependencies).toEqual([]);
    const { agentId } = await service.acceptRecommendationAsDraft(rec.recommendationId);
    expect((await hiredVersion(agentId)).definition.instructions.split("\n")).toHaveLength(2);
  });

  it("describes the contract by names when a recommendation has no fields", async () => {
    const rec = await recommendation("funnel_designer");
    await db.execute(
      "UPDATE hr_recommendations SET suggested_input_fields_json = '[]', suggested_output_fields_json = '[]', suggested_outputs_json = '[]' WHERE recommendation_id = $1",
      [rec.recommendationId],
    );
    const { agentId } = await service.acceptRecommendationAsDraft(rec.recommendationId);
    expect((await hiredVersion(agentId)).definition).toMatchObject({
      inputSchema: { type: "object", description: "チャネル一覧" },
      outputSchema: { type: "object", description: "output" },
    });
  });

  it("accepting again returns the same agent and hires no one else", async () => {
    const rec = await recommendation("sns_ops");
    const first = await service.acceptRecommendationAsDraft(rec.recommendationId);
    const agentsBefore = await countRows("agents");
    const second = await service.acceptRecommendationAsDraft(rec.recommendationId);
    expect(second).toEqual(first);
    expect(await countRows("agents")).toBe(agentsBefore);
  });

  it("two windows accepting at once hire one agent and both hear of it", async () => {
    const rec = await recommendation("acquisition_planner");
    const agentsBefore = await countRows("agents");
    const versionsBefore = await countRows("agent_versions");
    let winner: { agentId: string } | undefined;
    const overtaken = await windowOvertakenBy(async () => {
      winner = await service.acceptRecommendationAsDraft(rec.recommendationId);
    });
    const loser = await overtaken.acceptRecommendationAsDraft(rec.recommendationId);
    expect(loser.agentId).toBe(winner?.agentId);
    expect(loser.recommendation).toMatchObject({ createdAgentId: winner?.agentId });
    expect(await countRows("agents")).toBe(agentsBefore + 1);
    expect(await countRows("agent_versions")).toBe(versionsBefore + 1);
  });

  it.each([
    ["a dismissed recommendation", "dismissed", "Recommendation status is dismissed"],
    ["an unknown recommendation", "missing", "Recommendation not found"],
  ])("refuses %s and hires no one", async (_case, setup, message) => {
    const rec = await recommendation("strategy_advisor");
    if (setup === "dismissed") await service.dismissRecommendation(rec.recommendationId);
    const id = setup === "missing" ? "hrr_missing" : rec.recommendationId;
    const agentsBefore = await countRows("agents");
    expect(await rejection(service.acceptRecommendationAsDraft(id))).toEqual(
      new HrValidationError(message),
    );
    expect(await countRows("agents")).toBe(agentsBefore);
  });
});

describe("dismissing a recommendation", () => {
  it("sets it aside, and an accepted one too, keeping its agent", async () => {
    const proposed = await recommendation("note_writer");
    const dismissed = await service.dismissRecommendation(proposed.recommendationId);
    expect(dismissed).toEqual({
      ...proposed,
      status: "dismissed",
      updatedAt: expect.any(String),
    });

    const accepted = await recommendation("sns_ops");
    const { agentId } = await service.acceptRecommendationAsDraft(accepted.recommendationId);
    expect(await service.dismissRecommendation(accepted.recommendationId)).toMatchObject({
      status: "dismissed",
      createdAgentId: agentId,
    });
    expect(await agents.getDetail(agentId)).not.toBeNull();
  });

  it("a dismissal overtaken by an acceptance fails and leaves the acceptance whole", async () => {
    const rec = await recommendation("funnel_designer");
    let hired: { agentId: string } | undefined;
    const overtaken = await windowOvertakenBy(async () => {
      hired = await service.acceptRecommendationAsDraft(rec.recommendationId);
    });
    expect(await rejection(overtaken.dismissRecommendation(rec.recommendationId))).toMatchObject({
      name: "HrStorageError",
      message: "Failed to dismiss recommendation",
      cause: expect.stringContaining("rows_affected mismatch"),
    });
    const [stored] = (await service.listRecommendations(rec.diagnosisId)).filter(
      (item) => item.recommendationId === rec.recommendationId,
    );
    expect(stored).toMatchObject({ status: "accepted_as_draft", createdAgentId: hired?.agentId });
  });

  it("an acceptance overtaken by a dismissal hires no one", async () => {
    const rec = await recommendation("product_designer");
    const overtaken = await windowOvertakenBy(() =>
      service.dismissRecommendation(rec.recommendationId),
    );
    const agentsBefore = await countRows("agents");
    expect(await rejection(overtaken.acceptRecommendationAsDraft(rec.recommendationId))).toEqual(
      new HrValidationError("Recommendation claim lost without accepted state"),
    );
    expect(await countRows("agents")).toBe(agentsBefore);
  });
});

describe("reading stored recommendations", () => {
  it("reads unreadable field lists as empty but fails on unreadable evidence", async () => {
    const rec = await recommendation("note_writer");
    await db.execute(
      "UPDATE hr_recommendations SET suggested_input_fields_json = '{' WHERE recommendation_id = $1",
      [rec.recommendationId],
    );
    const listed = await service.listRecommendations(rec.diagnosisId);
    expect(listed.find((item) => item.roleKey === "note_writer")?.suggestedInputFields).toEqual([]);

    await db.execute(
      "UPDATE hr_recommendations SET source_evidence_json = 'not json' WHERE recommendation_id = $1",
      [rec.recommendationId],
    );
    expect(await rejection(service.listRecommendations(rec.diagnosisId))).toMatchObject({
      name: "HrStorageError",
      message: "Failed to list HR recommendations",
      cause: expect.any(SyntaxError),
    });
  });
});
