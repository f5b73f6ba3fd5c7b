// The whole road of an article request through the composition root: the owner's settings and
// key choose the executor, the host's proxy reaches a fake provider, the owner approves the draft
// and the editor's article completes the run. The key must stay inside the credential store.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import {
  articlePipelineServices,
  createServiceRegistry,
  type ServiceRegistry,
} from "../../infra/composition-root";
import { answers, fakeOpenAiPerFile, type FakeCall } from "../../test-support/fake-openai";
import { hostPerFile } from "../../test-support/host";
import type { CreateAgentInput } from "../agents";
import type { TaskEngine } from "../engine";
import {
  ADDITIONAL_ROLES,
  additionalEmployeeInput,
  ensureArticlePipeline,
  firstEmployeeInput,
} from ".";

const API_KEY = "sk-wrenmoor-pipeline-9f3c7a1e5b";
const fake = fakeOpenAiPerFile();
const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));

let services: ServiceRegistry;
let companyId: string;

/** Writer calls get a draft; editor calls (their input carries inputDraft) get the final text. */
function provider(call: FakeCall) {
  const user = call.body.messages?.[1]?.content ?? "";
  const draft = /"inputDraft": "(.*)"/.exec(user)?.[1];
  return draft
    ? answers.reply({ article: `${draft}（整えました）`, title: "春の献立" })
    : answers.reply({ title: "下書き", article: "春の献立の下書き" });
}

async function hire(input: CreateAgentInput) {
  const agents = await services.getAgentService();
  const { agent, versions } = await agents.createDraftFromManual(input);
  await agents.activate(agent.agentId, versions[0].agentVersionId);
}

async function until(engine: TaskEngine, runId: string, status: string) {
  await expect
    .poll(async () => (await engine.getRun(runId))?.status, { timeout: 10000 })
    .toBe(status);
  return (await engine.getRun(runId))!;
}

/** Every file under a folder, as bytes, so a key in any table, journal or index is found. */
async function filesUnder(folder: string): Promise<Buffer[]> {
  const entries = await readdir(folder, { withFileTypes: true, recursive: true });
  return Promise.all(
    entries
      .filter((entry) => entry.isFile())
      .map((entry) => readFile(join(entry.parentPath, entry.name))),
  );
}

beforeAll(async () => {
  services = createServiceRegistry(host().invoke);
  const company = await (
    await services.getCompanyService()
  ).createCompany({
    name: "台所ラボ",
    ownerDisplayName: "Aki",
  });
  companyId = company.companyId;
  await hire(firstEmployeeInput(companyId, "", "料理"));
  await hire(additionalEmployeeInput(companyId, ADDITIONAL_ROLES[0], "", "料理"));
  const settings = await services.getProviderSettingsService();
  await settings.setSecret(API_KEY);
  await settings.saveOpenAiSettings({ enabled: true, modelId: "gpt-4.1" });
});

describe("an article request with real AI", () => {
  it("runs writer, approval and editor to the editor's article, and keeps the key in the store", async () => {
    fake().setDefault(provider);
    const pipeline = await ensureArticlePipeline(
      companyId,
      await articlePipelineServices(services),
    );
    const engine = await services.resetTaskEngine();
    const request = {
      companyId,
      workflowId: pipeline.workflowId,
      instruction: "春の献立の記事を書いて",
      input: { topic: "料理", audience: "初心者・一般読者" },
    };
    const started = await engine.createWorkOrderAndStartRun(request);
    expect(started.status).toBe("waiting_approval");
    const [approval] = await engine.getPendingApprovals(companyId);
    expect(approval).toMatchObject({
      workflowRunId: started.workflowRunId,
      payload: "春の献立の下書き",
    });

    // A new model applies to runs started from now on; this run stays with its engine.
    await (await services.getProviderSettingsService()).saveOpenAiSettings({ modelId: "gpt-4o" });
    const next = await services.resetTaskEngine();

    await engine.approve(approval.approvalRequestId);
    const completed = await until(engine, started.workflowRunId, "completed");
    expect(completed.output).toEqual({
      article: "春の献立の下書き（整えました）",
      title: "春の献立",
    });

    const later = await next.createWorkOrderAndStartRun(request);
    expect(later.status).toBe("waiting_approval");

    expect(fake().calls.map((call) => call.body.model)).toEqual(["gpt-4.1", "gpt-4.1", "gpt-4o"]);
    for (const call of fake().calls) expect(call.authorization).toBe(`Bearer ${API_KEY}`);
    const [writerCall, editorCall] = fake().calls;
    expect(writerCall.body.messages?.[0].content).toContain('You are AI employee "文章を書く人"');
    expect(editorCall.body.messages?.[1].content).toContain('"inputDraft": "春の献立の下書き"');

    // Nowhere in the configuration folder (database, journal) and nothing the host printed.
    const files = await filesUnder(host().configHome);
    // The search does read the stored records: the company's name is found.
    expect(files.some((file) => file.includes(Buffer.from("台所ラボ")))).toBe(true);
    for (const file of files) expect(file.includes(Buffer.from(API_KEY))).toBe(false);
    expect(host().output()).not.toContain(API_KEY);
  });

  it("preparing again reuses the agents and the workflow", async () => {
    const pipelineServices = await articlePipelineServices(services);
    const first = await ensureArticlePipeline(companyId, pipelineServices);
    expect(await ensureArticlePipeline(companyId, pipelineServices)).toEqual(first);
  });

  it("fails every agent node with the advice to connect AI once the key is gone", async () => {
    const settings = await services.getProviderSettingsService();
    await settings.deleteSecret();
    const engine = await services.resetTaskEngine();
    const pipeline = await ensureArticlePipeline(
      companyId,
      await articlePipelineServices(services),
    );
    const run = await engine.createWorkOrderAndStartRun({
      companyId,
      workflowId: pipeline.workflowId,
      instruction: "書いて",
      input: { topic: "料理" },
    });
    expect(run).toMatchObject({
      status: "failed",
      failureCode: "provider_unavailable",
      failureMessage:
        "AI Provider未接続です。「AIをつなぐ」でOpenAI APIキーを登録し有効化してください。",
    });
    await settings.setSecret(API_KEY);
  });
});
