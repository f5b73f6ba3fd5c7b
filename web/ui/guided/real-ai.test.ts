// Real-AI jobs over the real host, engine and article workflow, with the fake OpenAI server
// answering as the writer and the editor.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createServiceRegistry, type ServiceRegistry } from "../../infra/composition-root";
import { rateLimitedMessage, TRANSPORT_ERROR_MESSAGES } from "../../domain/ai";
import {
  answers,
  fakeOpenAiPerFile,
  type FakeAnswer,
  type FakeCall,
} from "../../test-support/fake-openai";
import { hostPerFile, wavingInvoke } from "../../test-support/host";
import type { GuidedStore } from "../../domain/guided";
import {
  NOT_READY_TEXT,
  RealAiJobs,
  isJobApproved,
  type ApprovalPolling,
  type BeginnerJob,
} from "./state";
import { readGuidedState } from "./read-guided";
import { realAiServicesOf } from "./use-real-ai";

const fake = fakeOpenAiPerFile();
const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));

let services: ServiceRegistry;
let store: GuidedStore;
let companyId: string;

const WRITER = { draft: "書き手の下書き", headline: "書き手の見出し" };
const EDITOR = { article: "仕上がった記事", title: "仕上がった題" };
const isEditorCall = (call: FakeCall) =>
  call.body.messages?.some((message) => message.content.includes('"inputDraft"')) ?? false;
const editorAnswers = (editor: FakeAnswer) => (call: FakeCall) =>
  isEditorCall(call) ? editor : answers.reply(WRITER);
const storedJob = () => store.readJob("first", companyId);

beforeAll(async () => {
  services = createServiceRegistry(host().invoke);
  store = await services.getGuidedStore();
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
    expect(started.followUp.kind).toBe("review");
    expect(started.job).toMatchObject({
      practice: false,
      phase: "waiting_review",
      theme: "",
      instruction: "書いて",
      draft: "書き手の下書き",
      title: "【実AI】未設定",
      workflowRunId: started.runId,
    });
    expect(started.job.approvalRequestId).toMatch(/^apr_/);
    expect((await (await services.getTaskEngine()).getRun(started.runId))?.input).toEqual({
      topic: "未設定",
      audience: "初心者・一般読者",
    });
    expect(await storedJob()).toEqual(started.job);

    const approved = await jobs().approveRealAiJob(
      started.job,
      started.job.approvalRequestId,
      " OK ",
      "first",
    );
    expect(approved.followUp.kind).toBe("done");
    expect(approved.job).toMatchObject({
      draft: "仕上がった記事",
      title: "仕上がった題",
      approvalNote: "OK",
    });
    expect(await storedJob()).toEqual(approved.job);
  });

  it("stores the job with its run id before the writer is called", async () => {
    fake().setDefault(answers.hang());
    const calls = fake().calls.length;
    const starting = jobs().startRealAiJob(companyId, "文章を書く人", "朝活", "書いて", "first");
    await vi.waitFor(() => expect(fake().calls.length).toBe(calls + 1), { timeout: 10_000 });
    const job = await storedJob();
    expect(job).toMatchObject({
      practice: false,
      draft: "（下書き取得中…）",
      title: "【実AI】朝活",
    });
    const run = await (await services.getTaskEngine()).getRun(job!.workflowRunId!);
    expect(run).toMatchObject({ status: "running", idempotencyKey: job!.jobId });
    await (await services.getTaskEngine()).cancel(run!.workflowRunId);
    expect((await starting).followUp.kind).toBe("cancelled");
  });

  it("reuses the stored article workflow while it can run", async () => {
    await startedJob();
    const stored = await store.readArticleWorkflowId(companyId);
    await startedJob();
    expect(await store.readArticleWorkflowId(companyId)).toBe(stored);
  });

  it("is refused, storing nothing, while the provider is switched off", async () => {
    const before = await storedJob();
    const settings = await services.getProviderSettingsService();
    await settings.saveOpenAiSettings({ enabled: false });
    try {
      await expect(startedJob()).rejects.toThrow(NOT_READY_TEXT);
      expect(await storedJob()).toEqual(before);
    } finally {
      await settings.saveOpenAiSettings({ enabled: true });
    }
  });

  it.each<[string, FakeAnswer, number, string]>([
    [
      "an account without quota",
      answers.noQuota(),
      1,
      TRANSPORT_ERROR_MESSAGES.openai_billing_error,
    ],
    [
      "a rate limit that asks for two minutes",
      answers.rateLimited({ "retry-after": "120" }),
      1,
      rateLimitedMessage(120000),
    ],
    [
      "a draft cut at the length limit",
      answers.stopped("length", '{"draft": "書きかけ'),
      1,
      TRANSPORT_ERROR_MESSAGES.openai_output_truncated,
    ],
    [
      "a withheld draft",
      answers.stopped("content_filter"),
      1,
      TRANSPORT_ERROR_MESSAGES.openai_content_filtered,
    ],
    ["a refusal", answers.refusal("お手伝いできません。"), 1, "AIの返答:「お手伝いできません。」"],
    [
      "an oversized reply",
      answers.oversized(2 ** 21),
      1,
      TRANSPORT_ERROR_MESSAGES.openai_response_too_large,
    ],
    [
      "a connection cut mid-reply",
      answers.cutMidBody(),
      3,
      TRANSPORT_ERROR_MESSAGES.openai_network_error,
    ],
  ])(
    "told %s, says so to the owner after the right number of calls",
    async (_case, answer, calls, message) => {
      fake().setDefault(answer);
      const failure = await startedJob().catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toContain(message);
      expect(fake().calls).toHaveLength(calls);
    },
  );

  it("takes a draft wrapped in one code fence", async () => {
    fake().setDefault((call) =>
      isEditorCall(call) ? answers.reply(EDITOR) : answers.fenced(WRITER),
    );
    expect((await startedJob()).draft).toBe(WRITER.draft);
  });

  it("whose writer fails at once says so and leaves a job that goes on from the failed step", async () => {
    fake().setDefault(answers.malformedJson());
    await expect(startedJob()).rejects.toThrow();
    const job = (await storedJob())!;
    const followed = await jobs().followRun(job, "first");
    expect(followed.followUp).toMatchObject({ kind: "continue", approved: false });
    fake().setDefault(editorAnswers(answers.reply(EDITOR)));
    const continued = await jobs().continueRealAiJob(job, "first");
    expect(continued.followUp.kind).toBe("review");
    expect(continued.job.draft).toBe("書き手の下書き");
  });
});

describe("a real-AI job follows its run", () => {
  it("approving with the editor failing offers to go on, and going on brings the article", async () => {
    const job = await startedJob();
    fake().setDefault(editorAnswers(answers.malformedJson()));
    const failed = await jobs().approveRealAiJob(job, job.approvalRequestId, "よし", "first");
    expect(failed.followUp).toMatchObject({ kind: "continue", approved: true });
    expect(isJobApproved(await storedJob())).toBe(false);

    // A page opened afterwards reads the same from the run, and never offers the approval again.
    const reopened = await jobs().followRun((await storedJob())!, "first");
    expect(reopened.followUp).toMatchObject({ kind: "continue", approved: true });
    await expect(
      jobs().approveRealAiJob(job, job.approvalRequestId, "", "first"),
    ).rejects.toThrow();

    fake().setDefault(editorAnswers(answers.reply(EDITOR)));
    const continued = await jobs().continueRealAiJob(reopened.job, "first");
    expect(continued.followUp.kind).toBe("done");
    expect(await storedJob()).toMatchObject({ draft: "仕上がった記事", approvalNote: "よし" });
  });

  it("an approval decided elsewhere gives the stale job the run's final text", async () => {
    const job = await startedJob();
    const engine = await services.getTaskEngine();
    await engine.approve(job.approvalRequestId!);
    await vi.waitFor(async () =>
      expect((await engine.getRun(job.workflowRunId!))?.status).toBe("completed"),
    );
    const followed = await jobs().followRun(job, "first");
    expect(followed.followUp.kind).toBe("done");
    expect(followed.job).toMatchObject({ draft: "仕上がった記事", title: "仕上がった題" });
    expect(isJobApproved(await storedJob())).toBe(true);
  });

  it("a run cancelled while the editor works leaves the job unapproved, to start afresh", async () => {
    const job = await startedJob();
    fake().setDefault(editorAnswers(answers.hang()));
    const engine = await services.getTaskEngine();
    const cancelling: ApprovalPolling = {
      ...quick,
      sleep: async () => {
        await engine.cancel(job.workflowRunId!);
      },
    };
    const result = await jobs(cancelling).approveRealAiJob(job, job.approvalRequestId, "", "first");
    expect(result.followUp.kind).toBe("cancelled");
    expect(isJobApproved(await storedJob())).toBe(false);
  });

  it("a run still busy after the last poll is shown as writing, not approved", async () => {
    const job = await startedJob();
    fake().setDefault(editorAnswers(answers.hang()));
    const result = await jobs({ ...quick, maxPolls: 2 }).approveRealAiJob(
      job,
      job.approvalRequestId,
      "",
      "first",
    );
    expect(result.followUp).toEqual({ kind: "writing", approved: true });
    expect(isJobApproved(result.job)).toBe(false);
    await (await services.getTaskEngine()).cancel(job.workflowRunId!);
  });

  it.each([
    ["without a run id", { workflowRunId: undefined }, "workflowRunId がありません"],
    [
      "without an approval request id",
      { approvalRequestId: null },
      "approvalRequestId がありません",
    ],
  ])("approving %s fails before anything is approved", async (_case, change, message) => {
    const job = await startedJob();
    const broken = { ...job, ...change } as BeginnerJob;
    await expect(
      jobs().approveRealAiJob(broken, broken.approvalRequestId, "", "first"),
    ).rejects.toThrow(message);
    const pending = await (await services.getTaskEngine()).getPendingApprovals(companyId);
    expect(pending.map((approval) => approval.approvalRequestId)).toContain(job.approvalRequestId);
  });
});

describe("the guided records on refresh", () => {
  const read = () =>
    readGuidedState(
      services,
      companyId,
      services
        .getTaskEngine()
        .then((engine) => engine.listRuns(companyId))
        .then((runs) => ({ agentNames: ["書く人", "整える人"], runs })),
    );

  it("take up a guided run whose job was never stored, newer than the slot's job", async () => {
    const job = await startedJob();
    const engine = await services.getTaskEngine();
    const orphan = await engine.createWorkOrderAndStartRun({
      companyId,
      workflowId: (await store.readArticleWorkflowId(companyId))!,
      instruction: "二人目の依頼",
      input: { topic: "夜活", audience: "初心者・一般読者" },
      idempotencyKey: "bjob2_orphan",
    });
    const state = await read();
    expect(state.first.job?.jobId).toBe(job.jobId);
    expect(state.second.job).toMatchObject({
      jobId: "bjob2_orphan",
      workflowRunId: orphan.workflowRunId,
      agentName: "整える人",
      theme: "夜活",
      instruction: "二人目の依頼",
      draft: "書き手の下書き",
      approvalRequestId: expect.stringMatching(/^apr_/),
    });
    expect(await store.readJob("second", companyId)).toEqual(state.second.job);
  });
});

describe("a request while the provider is off, in a company with nothing prepared", () => {
  const own = hostPerFile();

  it("is refused before it prepares or remembers any workflow", async () => {
    const registry = createServiceRegistry(own().invoke);
    const { companyId: bare } = await (
      await registry.getCompanyService()
    ).createCompany({ name: "別の会社", ownerDisplayName: "はなこ" });
    await expect(
      new RealAiJobs(realAiServicesOf(registry), quick).startRealAiJob(
        bare,
        "文章を書く人",
        "朝活",
        "書いて",
        "first",
      ),
    ).rejects.toThrow(NOT_READY_TEXT);
    expect(await (await registry.getAgentService()).listByCompany(bare)).toEqual([]);
    expect(await (await registry.getWorkflowService()).listByCompany(bare)).toEqual([]);
    expect(await (await registry.getGuidedStore()).readArticleWorkflowId(bare)).toBeNull();
  });
});

describe("resolving the article workflow", () => {
  it("finds the stored workflow in one wave of reads", async () => {
    const stored = await jobs().resolveArticleWorkflow(companyId);
    const waving = wavingInvoke(host().invoke);
    const registry = createServiceRegistry(waving.invoke);
    await Promise.all([registry.getGuidedStore(), registry.getWorkflowService()]);
    waving.waves.length = 0;
    const resolved = await new RealAiJobs(realAiServicesOf(registry), quick).resolveArticleWorkflow(
      companyId,
    );
    expect(resolved).toBe(stored);
    expect(waving.waves).toEqual([["sql_select", "sql_select", "sql_select"]]);
  });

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
    expect(await store.readArticleWorkflowId(companyId)).toBe(second);
    const { preview } = await (
      await services.getWorkflowService()
    ).validateVersion(
      second,
      (await (await services.getWorkflowService()).getDetail(second))!.workflow.activeVersionId!,
    );
    expect(preview.overall).toBe("READY");
  });
});
