// Real-AI jobs over the real host, engine and article workflow, with the fake OpenAI server
// answering as the writer and the editor.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createServiceRegistry, type ServiceRegistry } from "../../infra/composition-root";
import { answers, fakeOpenAiPerFile, type FakeCall } from "../../test-support/fake-openai";
import { hostPerFile } from "../../test-support/host";
import { memoryStoragePerFile } from "../../test-support/memory-storage";
import {
  GUIDED_KEYS,
  NOT_READY_TEXT,
  RealAiJobs,
  isJobApproved,
  readArticleWorkflowId,
  readBeginnerJob,
  type ApprovalPolling,
  type BeginnerJob,
} from "./state";
import { realAiServicesOf } from "./use-real-ai";

const fake = fakeOpenAiPerFile();
const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));
memoryStoragePerFile();

let services: ServiceRegistry;
let companyId: string;

const WRITER = { draft: "書き手の下書き", headline: "書き手の見出し" };
const EDITOR = { article: "仕上がった記事", title: "仕上がった題" };
const isEditorCall = (call: FakeCall) =>
  call.body.messages?.some((message) => message.content.includes('"inputDraft"')) ?? false;

beforeAll(async () => {
  services = createServiceRegistry(host().invoke);
  companyId = (
    await (
      await services.getCompanyService()
    ).createCompany({
      name: "朝の会社",
      ownerDisplayName: "たろう",
    })
  ).companyId;
  const settings = await services.getProviderSettingsService();
  await settings.setSecret("sk-test-guided-0000");
  await settings.saveOpenAiSettings({ enabled: true });
});

beforeEach(() => {
  fake().setDefault((call) => answers.reply(isEditorCall(call) ? EDITOR : WRITER));
});

const quick: ApprovalPolling = {
  intervalMs: 20,
  maxPolls: 100,
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
};
const jobs = (polling: ApprovalPolling = quick) =>
  new RealAiJobs(realAiServicesOf(services), polling);

async function startedJob(theme = "朝活"): Promise<BeginnerJob> {
  const { job } = await jobs().startRealAiJob(
    companyId,
    "文章を書く人",
    theme,
    " 書いて ",
    "first",
  );
  return job;
}

describe("a real-AI request", () => {
  it("stops for approval with the writer's draft, then the approval brings the editor's article", async () => {
    const started = await jobs().startRealAiJob(
      companyId,
      "文章を書く人",
      " \u3000",
      "書いて",
      "first",
    );
    expect(started.runStatus).toBe("waiting_approval");
    expect(started.job).toMatchObject({
      practice: false,
      phase: "waiting_review",
      theme: "",
      instruction: "書いて",
      draft: "書き手の下書き",
      title: "【実AI】未設定",
    });
    expect(started.job.approvalRequestId).toMatch(/^apr_/);
    expect((await (await services.getTaskEngine()).getRun(started.runId))?.input).toEqual({
      topic: "未設定",
      audience: "初心者・一般読者",
    });
    expect(readBeginnerJob("first", companyId)).toEqual(started.job);

    const approved = await jobs().approveRealAiJob(
      started.job,
      started.job.approvalRequestId,
      " OK ",
      "first",
    );
    expect(approved.runStatus).toBe("completed");
    expect(approved.job).toMatchObject({
      draft: "仕上がった記事",
      title: "仕上がった題",
      approvalNote: "OK",
    });
    expect(readBeginnerJob("first", companyId)).toEqual(approved.job);
  });

  it("reuses the stored article workflow while it can run", async () => {
    await startedJob();
    const stored = readArticleWorkflowId(companyId);
    await startedJob();
    expect(readArticleWorkflowId(companyId)).toBe(stored);
  });

  it("is refused, storing nothing, while the provider is switched off", async () => {
    const settings = await services.getProviderSettingsService();
    await settings.saveOpenAiSettings({ enabled: false });
    try {
      await expect(startedJob()).rejects.toThrow(NOT_READY_TEXT);
      expect(localStorage.getItem(GUIDED_KEYS.job("first", companyId))).toBeNull();
    } finally {
      await settings.saveOpenAiSettings({ enabled: true });
    }
  });

  it("that fails at once stores no job", async () => {
    fake().setDefault(answers.malformedJson());
    await expect(startedJob()).rejects.toThrow();
    expect(localStorage.getItem(GUIDED_KEYS.job("first", companyId))).toBeNull();
  });
});

describe("approving a real-AI job", () => {
  it.each([
    ["without a run id", { workflowRunId: undefined }, "workflowRunId がありません"],
    [
      "without an approval request id",
      { approvalRequestId: null },
      "approvalRequestId がありません",
    ],
  ])("%s fails before anything is approved", async (_case, change, message) => {
    const job = await startedJob();
    const broken = { ...job, ...change } as BeginnerJob;
    await expect(
      jobs().approveRealAiJob(broken, broken.approvalRequestId, "", "first"),
    ).rejects.toThrow(message);
    const pending = await (await services.getTaskEngine()).getPendingApprovals(companyId);
    expect(pending.map((approval) => approval.approvalRequestId)).toContain(job.approvalRequestId);
    expect(isJobApproved(readBeginnerJob("first", companyId))).toBe(false);
  });

  it("whose run is cancelled while the editor works fails and leaves the job unapproved", async () => {
    const job = await startedJob();
    fake().setDefault((call) => (isEditorCall(call) ? answers.hang() : answers.reply(WRITER)));
    const engine = await services.getTaskEngine();
    const cancelling: ApprovalPolling = {
      ...quick,
      sleep: async () => {
        await engine.cancel(job.workflowRunId!);
      },
    };
    await expect(
      jobs(cancelling).approveRealAiJob(job, job.approvalRequestId, "", "first"),
    ).rejects.toThrow("Run がキャンセルされました");
    expect(isJobApproved(readBeginnerJob("first", companyId))).toBe(false);
  });

  it("whose run is still busy after the last poll is approved with its earlier draft", async () => {
    const job = await startedJob();
    fake().setDefault((call) => (isEditorCall(call) ? answers.hang() : answers.reply(WRITER)));
    const result = await jobs({ ...quick, maxPolls: 2 }).approveRealAiJob(
      job,
      job.approvalRequestId,
      "",
      "first",
    );
    expect(result.runStatus).toBe("running");
    expect(result.job).toMatchObject({ draft: "書き手の下書き", approvalNote: null });
    expect(isJobApproved(result.job)).toBe(true);
    await (await services.getTaskEngine()).cancel(job.workflowRunId!);
  });
});

describe("resolving the article workflow", () => {
  it("does not reuse a stored workflow whose pins went stale", async () => {
    const resolve = () => jobs().resolveArticleWorkflow(companyId);
    const first = await resolve();
    const detail = await (await services.getWorkflowService()).getDetail(first);
    const version = detail!.versions.find((v) => v.versionStatus === "active")!;
    const writerNode = version.definition.nodes.find((node) => node.type === "agent")!;
    await (
      await services.getAgentService()
    ).setLifecycle(writerNode.type === "agent" ? writerNode.agentId : "", "paused", ["active"]);
    const second = await resolve();
    expect(second).not.toBe(first);
    expect(readArticleWorkflowId(companyId)).toBe(second);
    const { preview } = await (
      await services.getWorkflowService()
    ).validateVersion(
      second,
      (await (await services.getWorkflowService()).getDetail(second))!.workflow.activeVersionId!,
    );
    expect(preview.overall).toBe("READY");
  });
});
