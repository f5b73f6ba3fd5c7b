// The AI on this computer as the chosen connection: the guided road over the real host and
// engine, with one fake chat-completions server standing in for the local server and another
// for OpenAI, so every request is seen where it arrives.
import { beforeAll, describe, expect, it } from "vitest";
import { createServiceRegistry, type ServiceRegistry } from "../../infra/composition-root";
import { answers, fakeOpenAiPerFile, type FakeCall } from "../../test-support/fake-openai";
import { hostPerFile, recordingInvoke } from "../../test-support/host";
import { TRANSPORT_ERROR_MESSAGES } from "../../domain/ai";
import { costText } from "../spend/cost-texts";
import { isAiReady } from "../spend/spend-guard";
import { rejectionText } from "../work/work-texts";
import { RealAiJobs, type ApprovalPolling } from "./state";
import { realAiServicesOf } from "./use-real-ai";

const local = fakeOpenAiPerFile();
const cloud = fakeOpenAiPerFile();

const WRITER = { draft: "手元の下書き", headline: "手元の見出し" };
const EDITOR = { article: "手元で仕上げた記事", title: "手元の題" };
const isEditorCall = (call: FakeCall) =>
  call.body.messages?.some((message) => message.content.includes('"inputDraft"')) ?? false;
const articleAnswers = (call: FakeCall) => answers.reply(isEditorCall(call) ? EDITOR : WRITER);

const quick: ApprovalPolling = {
  intervalMs: 20,
  maxPolls: 100,
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
};

async function companyOf(services: ServiceRegistry) {
  const company = await (
    await services.getCompanyService()
  ).createCompany({ name: "手元の会社", ownerDisplayName: "はなこ" });
  return company.companyId;
}

async function chooseLocal(services: ServiceRegistry, localBaseUrl = local().baseUrl) {
  const settings = await services.getProviderSettingsService();
  await settings.saveOpenAiSettings({
    connection: "local",
    localBaseUrl,
    localModelId: "llama3.2",
    enabled: true,
  });
  await services.resetTaskEngine();
  return settings;
}

/** Runs one guided real-AI job through the draft, the approval and the editor. */
async function guidedJob(services: ServiceRegistry, companyId: string) {
  const jobs = new RealAiJobs(realAiServicesOf(services), quick);
  const started = await jobs.startRealAiJob(companyId, "文章を書く人", "朝活", "書いて", "first");
  expect(started.runStatus).toBe("waiting_approval");
  expect(started.job.draft).toBe("手元の下書き");
  const approved = await jobs.approveRealAiJob(
    started.job,
    started.job.approvalRequestId,
    "OK",
    "first",
  );
  expect(approved.followUp.kind).toBe("done");
  expect(approved.job).toMatchObject({ draft: "手元で仕上げた記事", title: "手元の題" });
  return started.runId;
}

describe("on a desktop without a keyring", () => {
  const host = hostPerFile(() => ({ openaiBaseUrl: cloud().baseUrl, noSecretService: true }));
  let services: ServiceRegistry;
  let commands: string[];
  let companyId: string;

  beforeAll(async () => {
    // Without the local connection this host could not use AI at all.
    await expect(host().invoke("provider_secret_status", { provider: "openai" })).rejects.toMatch(
      /^secret_store_failed:/,
    );
    const recording = recordingInvoke(host().invoke);
    commands = recording.commands;
    services = createServiceRegistry(recording.invoke);
    companyId = await companyOf(services);
  });

  it("the guided road completes with the local AI, free and without asking the keyring", async () => {
    const settings = await chooseLocal(services);
    expect(await isAiReady(settings)).toBe(true);
    local().setDefault(articleAnswers);

    const runId = await guidedJob(services, companyId);

    expect(local().calls.length).toBe(2);
    for (const call of local().calls) {
      expect(call).toMatchObject({ method: "POST", path: "/v1/chat/completions" });
      expect(call.body.model).toBe("llama3.2");
      expect(call.headers.authorization).toBeUndefined();
    }
    expect(cloud().calls).toEqual([]);
    expect(
      commands.filter((c) => c.startsWith("provider_secret_") || c.startsWith("openai_")),
    ).toEqual([]);

    const usage = await services.getUsageService();
    const cost = await usage.runCost(runId);
    expect(cost.total).toMatchObject({ costUsd: 0, unpriced: false, onThisComputer: true });
    expect(cost.total.tokens.totalTokens).toBe(36);
    expect(costText(cost.total)).toBe("$0.00（この端末のAIは$0）");
    expect((await usage.spendSummary()).today.costUsd).toBe(0);
  });

  describe("the connection test and the model list say what to do", () => {
    const failures: [
      string,
      () => unknown,
      "test" | "models",
      keyof typeof TRANSPORT_ERROR_MESSAGES,
    ][] = [
      ["a server that is not running", () => "http://127.0.0.1:9", "test", "local_ai_not_running"],
      [
        "a port that answers a web page",
        () => local().queue(answers.html()),
        "test",
        "local_ai_not_compatible",
      ],
      [
        "a web page for the model list",
        () => local().queue(answers.html(404)),
        "models",
        "local_ai_not_compatible",
      ],
      [
        "a server that lists no models",
        () => local().queue(answers.models()),
        "models",
        "local_ai_no_models",
      ],
      [
        "a model that is not loaded",
        () =>
          local().queue({
            kind: "raw",
            status: 404,
            body: '{"error":{"message":"model not found"}}',
          }),
        "test",
        "local_ai_model_missing",
      ],
      [
        "a plain http address off this computer",
        () => "http://192.168.1.20:11434",
        "test",
        "local_ai_address_refused",
      ],
      [
        "a name that is not this computer",
        () => "http://ai.example.test:11434",
        "models",
        "local_ai_address_refused",
      ],
      [
        "a redirect to another host",
        () => local().queue(answers.redirect(`${cloud().baseUrl}/v1/chat/completions`)),
        "test",
        "local_ai_redirect_refused",
      ],
    ];

    it.each(failures)("%s", async (_case, arrange, action, code) => {
      const arranged = arrange();
      const address = typeof arranged === "string" ? arranged : null;
      const settings = await chooseLocal(services, address ?? local().baseUrl);
      const result =
        action === "test" ? await settings.connectionTest() : await settings.localModels();
      expect(result.ok).toBe(false);
      const message = result.ok ? "" : result.message;
      expect(message.startsWith(`${code}:`)).toBe(true);
      expect(rejectionText(message)).toBe(TRANSPORT_ERROR_MESSAGES[code]);
      expect(cloud().calls).toEqual([]);
      if (address) expect(local().calls).toEqual([]);
    });

    it("lists the models the server answers", async () => {
      const settings = await chooseLocal(services);
      local().queue(answers.models("llama3.2", "qwen2.5:7b"));
      expect(await settings.localModels()).toEqual({
        ok: true,
        models: ["llama3.2", "qwen2.5:7b"],
      });
      expect(local().calls[0]).toMatchObject({ method: "GET", path: "/v1/models" });
    });
  });
});

describe("with a key stored in the keyring", () => {
  const host = hostPerFile(() => ({ openaiBaseUrl: cloud().baseUrl, ownSecretService: true }));
  const KEY = "sk-kept-for-openai-7f3e";

  it("the local server never sees the key, and switching back to OpenAI uses it again", async () => {
    const services = createServiceRegistry(host().invoke);
    const companyId = await companyOf(services);
    await (await services.getProviderSettingsService()).setSecret(KEY);
    await chooseLocal(services);
    local().setDefault(articleAnswers);
    cloud().setDefault(articleAnswers);

    await guidedJob(services, companyId);
    expect(local().calls.length).toBe(2);
    for (const call of local().calls) {
      expect(JSON.stringify(call.headers)).not.toContain(KEY);
      expect(JSON.stringify(call.body)).not.toContain(KEY);
    }
    expect(cloud().calls).toEqual([]);

    await (
      await services.getProviderSettingsService()
    ).saveOpenAiSettings({
      connection: "openai",
    });
    await services.resetTaskEngine();
    const jobs = new RealAiJobs(realAiServicesOf(services), quick);
    const started = await jobs.startRealAiJob(companyId, "文章を書く人", "夜", "書いて", "first");
    expect(started.runStatus).toBe("waiting_approval");
    expect(cloud().calls.length).toBe(1);
    expect(cloud().calls[0].authorization).toBe(`Bearer ${KEY}`);
    expect(cloud().calls[0].body.model).toBe("gpt-4o-mini");
    expect(local().calls.length).toBe(2);
  });
});
