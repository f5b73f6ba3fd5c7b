import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { createOpenAiTransport } from "../../infra/openai-transport";
import type { Invoke } from "../../infra/bridge";
import { answers, fakeOpenAiPerFile, type FakeAnswer } from "../../test-support/fake-openai";
import { hostPerFile } from "../../test-support/host";
import { defaultAgentDefinition } from "../agents";
import type { AppSqlClient } from "../shared";
import {
  NoProviderExecutor,
  OpenAiAgentExecutor,
  PROVIDER_UNAVAILABLE_MESSAGE,
  ProviderSettingsService,
  selectAgentExecutor,
  SqliteProviderSettingsRepository,
  rateLimitedMessage,
  TRANSPORT_ERROR_MESSAGES,
  type ChatCompletionRequest,
  type OpenAiTransport,
} from ".";

const fake = fakeOpenAiPerFile();
const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));

const definition = defaultAgentDefinition({
  name: "記事の下書き担当",
  instructions: "下書きを書く。",
  outputSchema: { type: "object", properties: { draft: { type: "string" } } },
});

function executionRequest(signal = new AbortController().signal, timeoutMs = 30000) {
  return {
    agentDefinition: definition,
    agentVersionId: "agv_1",
    nodeInput: { topic: "春" },
    runContext: { workflowRunId: "run_1", nodeRunId: "nr_1", attempt: 1, instruction: "書いて" },
    timeoutMs,
    signal,
  };
}

/** The real transport, remembering each request and when it was made. */
function watchedTransport() {
  const real = createOpenAiTransport(host().invoke);
  const seen: { request: ChatCompletionRequest; at: number }[] = [];
  const transport: OpenAiTransport = {
    chatCompletions: (request) => {
      seen.push({ request, at: performance.now() });
      return real.chatCompletions(request);
    },
  };
  return { transport, seen };
}

const executorOver = (transport: OpenAiTransport, timeoutMs = 120000) =>
  new OpenAiAgentExecutor({ transport, modelId: "gpt-4.1", timeoutMs, maxOutputTokens: 300 });

const failed = (code: keyof typeof TRANSPORT_ERROR_MESSAGES) => ({
  ok: false,
  code,
  message: TRANSPORT_ERROR_MESSAGES[code],
});

/** What the fake's replies use, as the executor reports it (priced by the chosen model). */
const replied = {
  usage: {
    providerId: "openai",
    modelId: "gpt-4.1",
    promptTokens: 11,
    completionTokens: 7,
    totalTokens: 18,
  },
};

beforeEach(async () => {
  await host().invoke("provider_secret_set", { provider: "openai", apiKey: "sk-executor-test" });
});

describe("OpenAiAgentExecutor", () => {
  it("sends the agent's messages as one JSON-object request and returns the parsed object", async () => {
    fake().queue(answers.reply({ draft: "春の下書き", extra: [1] }));
    const { transport, seen } = watchedTransport();
    const result = await executorOver(transport).execute(executionRequest());
    expect(result).toEqual({ ok: true, output: { draft: "春の下書き", extra: [1] }, ...replied });
    expect(fake().calls[0].body).toMatchObject({
      model: "gpt-4.1",
      max_tokens: 300,
      response_format: { type: "json_object" },
      messages: [
        { role: "system", content: expect.stringContaining('"記事の下書き担当"') },
        { role: "user", content: expect.stringContaining("Workflow instruction: 書いて") },
      ],
    });
    // The engine's shorter limit wins over the provider setting.
    expect(seen[0].request).toMatchObject({ timeoutMs: 30000, jsonObject: true });
  });

  it.each([
    ["the engine's limit when the setting is longer", 30000, 120000, 30000],
    ["the setting when the engine's limit is longer", 30000, 5000, 5000],
    ["the setting when the request has no limit", 0, 7000, 7000],
  ])("limits each call by %s", async (_case, engineLimit, settingLimit, used) => {
    const { transport, seen } = watchedTransport();
    await executorOver(transport, settingLimit).execute(executionRequest(undefined, engineLimit));
    expect(seen[0].request.timeoutMs).toBe(used);
  });

  it("retries a rate limit twice, waiting 400 ms and then 800 ms", async () => {
    fake().queue(answers.rateLimited(), answers.rateLimited(), answers.reply({ draft: "三度目" }));
    const { transport, seen } = watchedTransport();
    const result = await executorOver(transport).execute(executionRequest());
    expect(result).toEqual({ ok: true, output: { draft: "三度目" }, ...replied });
    expect(fake().calls).toHaveLength(3);
    // Each gap holds the wait plus one host round trip.
    expect(seen[1].at - seen[0].at).toBeGreaterThanOrEqual(400);
    expect(seen[2].at - seen[1].at).toBeGreaterThanOrEqual(800);
  });

  it.each<[string, FakeAnswer, number, object]>([
    ["rate limited three times", answers.rateLimited(), 3, failed("openai_rate_limited")],
    [
      "an account without quota (not retried)",
      answers.noQuota(),
      1,
      failed("openai_billing_error"),
    ],
    [
      "a rate limit asking for a minute's wait (not waited for)",
      answers.rateLimited({ "Retry-After": "60" }),
      1,
      { ok: false, code: "openai_rate_limited", message: rateLimitedMessage(60000) },
    ],
    ["a network failure every time", answers.dropConnection(), 3, failed("openai_network_error")],
    ["a body cut off without a length", answers.cutMidBody(), 3, failed("openai_network_error")],
    ["a timeout (not retried)", answers.status(504), 1, failed("openai_timeout")],
    ["a server error (not retried)", answers.serverError(), 1, failed("openai_server_error")],
    [
      "a reply over the host's cap",
      answers.oversized(2 ** 21),
      1,
      failed("openai_response_too_large"),
    ],
    // A reply that cannot be used was still paid for.
    [
      "a reply cut at the length limit",
      answers.stopped("length", '{"draft": "途中'),
      1,
      { ...failed("openai_output_truncated"), ...replied },
    ],
    [
      "a length limit spent before any text",
      answers.stopped("length"),
      1,
      { ...failed("openai_output_truncated"), ...replied },
    ],
    [
      "a reply withheld by the filter",
      answers.stopped("content_filter"),
      1,
      { ...failed("openai_content_filtered"), ...replied },
    ],
    [
      "a refusal",
      answers.refusal("<b>I can't</b> help with that."),
      1,
      {
        ok: false,
        code: "openai_refusal",
        message: `${TRANSPORT_ERROR_MESSAGES.openai_refusal}AIの返答:「<b>I can't</b> help with that.」`,
        ...replied,
      },
    ],
    [
      "reply text that is not JSON",
      answers.malformedJson(),
      1,
      { ...{ ...failed("invalid_json"), ...replied }, ...replied },
    ],
    [
      "text around a code fence",
      answers.reply('見てください\n```json\n{"draft": "x"}\n```'),
      1,
      { ...failed("invalid_json"), ...replied },
    ],
    [
      "two code fences",
      answers.reply('```json\n{"draft": "x"}\n```\n```json\n{}\n```'),
      1,
      { ...failed("invalid_json"), ...replied },
    ],
    ["a JSON array", answers.nonObjectJson(), 1, { ...failed("invalid_output"), ...replied }],
    ["JSON null", answers.reply("null"), 1, { ...failed("invalid_output"), ...replied }],
    [
      "one code fence around the object",
      answers.fenced({ draft: "囲み" }),
      1,
      { ok: true, output: { draft: "囲み" }, ...replied },
    ],
    [
      "an object that ends right at the limit",
      answers.stopped("length", { draft: "ちょうど" }),
      1,
      { ok: true, output: { draft: "ちょうど" }, ...replied },
    ],
  ])("answers %s, after the expected number of calls", async (_case, answered, calls, result) => {
    fake().setDefault(answered);
    expect(
      await executorOver(createOpenAiTransport(host().invoke)).execute(executionRequest()),
    ).toEqual(result);
    expect(fake().calls).toHaveLength(calls);
  });

  it("waits as long as a rate limit's Retry-After asks before the next try", async () => {
    fake().queue(answers.rateLimited({ "Retry-After": "1" }), answers.reply({ draft: "待った" }));
    const { transport, seen } = watchedTransport();
    const result = await executorOver(transport).execute(executionRequest());
    expect(result).toEqual({ ok: true, output: { draft: "待った" }, ...replied });
    expect(fake().calls).toHaveLength(2);
    expect(seen[1].at - seen[0].at).toBeGreaterThanOrEqual(1000);
  });

  it("recovers from one network failure", async () => {
    fake().queue(answers.dropConnection(), answers.reply({ draft: "届いた" }));
    const result = await executorOver(createOpenAiTransport(host().invoke)).execute(
      executionRequest(),
    );
    expect(result).toEqual({ ok: true, output: { draft: "届いた" }, ...replied });
    expect(fake().calls).toHaveLength(2);
  });

  it("ends as cancelled when the signal fires during the wait between tries", async () => {
    fake().setDefault(answers.rateLimited());
    const controller = new AbortController();
    const running = executorOver(createOpenAiTransport(host().invoke)).execute(
      executionRequest(controller.signal),
    );
    await expect.poll(() => fake().calls.length).toBe(1);
    controller.abort();
    expect(await running).toEqual(failed("cancelled"));
    await new Promise((wait) => setTimeout(wait, 500));
    expect(fake().calls).toHaveLength(1);
  });

  it("ends as cancelled when the signal fires during a call, and calls nothing once fired", async () => {
    fake().setDefault(answers.hang());
    const controller = new AbortController();
    const executor = executorOver(createOpenAiTransport(host().invoke));
    const running = executor.execute(executionRequest(controller.signal));
    await expect.poll(() => fake().calls.length).toBe(1);
    controller.abort();
    expect(await running).toEqual(failed("cancelled"));
    expect(await executor.execute(executionRequest(controller.signal))).toEqual(
      failed("cancelled"),
    );
    expect(fake().calls).toHaveLength(1);
  });
});

describe("OpenAiAgentExecutor on this computer", () => {
  let db: AppSqlClient;
  beforeAll(async () => {
    db = await connectAppDatabase(host().invoke);
  });

  // The table's words for these codes name OpenAI; a local model's reply must not send the
  // owner there.
  it.each<[string, FakeAnswer, string]>([
    ["reply text that is not JSON", answers.malformedJson(), "invalid_json"],
    ["a JSON array", answers.nonObjectJson(), "invalid_output"],
    [
      "a reply withheld by the filter",
      answers.stopped("content_filter"),
      "openai_content_filtered",
    ],
  ])("says %s in the local connection's words", async (_case, answered, code) => {
    const settings = new ProviderSettingsService(
      new SqliteProviderSettingsRepository(db),
      host().invoke,
    );
    await settings.saveOpenAiSettings({
      enabled: true,
      connection: "local",
      localBaseUrl: fake().baseUrl,
      localModelId: "llama3.2",
    });
    fake().setDefault(answered);
    const executor = new OpenAiAgentExecutor({
      transport: createOpenAiTransport(host().invoke, "local_ai_chat_completions"),
      providerId: "local",
      modelId: "llama3.2",
      timeoutMs: 30000,
      maxOutputTokens: 300,
    });
    const result = await executor.execute(executionRequest());
    expect(result).toMatchObject({
      ok: false,
      code,
      message: expect.stringContaining("この端末のAI"),
    });
    expect(result.ok ? "" : result.message).not.toContain("OpenAI");
    await settings.saveOpenAiSettings({ connection: "openai" });
  });
});

describe("selectAgentExecutor", () => {
  let db: AppSqlClient;
  beforeAll(async () => {
    db = await connectAppDatabase(host().invoke);
  });

  const settingsOver = (invoke: Invoke) =>
    new ProviderSettingsService(new SqliteProviderSettingsRepository(db), invoke);
  const transportsOver = (invoke: Invoke) => ({
    openai: () => createOpenAiTransport(invoke),
    local: () => createOpenAiTransport(invoke, "local_ai_chat_completions"),
  });

  it.each([
    ["switched on with a key stored", true, true, "openai"],
    ["switched on without a key", true, false, "unavailable"],
    ["switched off with a key stored", false, true, "unavailable"],
  ])("chooses by the switch and the key: %s", async (_case, enabled, keyStored, providerId) => {
    const settings = settingsOver(host().invoke);
    await settings.saveOpenAiSettings({ enabled });
    if (!keyStored) await settings.deleteSecret();
    const executor = await selectAgentExecutor(settings, transportsOver(host().invoke));
    expect(executor.providerId).toBe(providerId);
    if (providerId === "unavailable") {
      expect(await executor.execute(executionRequest())).toEqual({
        ok: false,
        code: "provider_unavailable",
        message: PROVIDER_UNAVAILABLE_MESSAGE,
      });
    }
  });

  it("gives the OpenAI executor the stored model and limits", async () => {
    const settings = settingsOver(host().invoke);
    await settings.saveOpenAiSettings({
      enabled: true,
      modelId: "gpt-4o",
      maxOutputTokens: 99,
      timeoutMs: 4000,
    });
    const { transport, seen } = watchedTransport();
    const executor = await selectAgentExecutor(settings, {
      openai: () => transport,
      local: () => transport,
    });
    await executor.execute(executionRequest());
    expect(seen[0].request).toMatchObject({ model: "gpt-4o", maxTokens: 99, timeoutMs: 4000 });
  });

  it.each([
    ["with a model chosen", "llama3.2", "local"],
    ["without a model", "", "unavailable"],
  ])("chooses the AI on this computer %s, never asking the key store", async (_case, model, id) => {
    const noKeyStore: Invoke = (command, args) =>
      command.startsWith("provider_secret_")
        ? Promise.reject(new Error(`${command} must not be called`))
        : host().invoke(command, args);
    const settings = settingsOver(noKeyStore);
    await settings.saveOpenAiSettings({ enabled: true, connection: "local", localModelId: model });
    const { transport, seen } = watchedTransport();
    const executor = await selectAgentExecutor(settings, {
      openai: () => createOpenAiTransport(noKeyStore),
      local: () => transport,
    });
    expect(executor.providerId).toBe(id);
    if (id === "local") {
      await executor.execute(executionRequest());
      expect(seen[0].request).toMatchObject({ model: "llama3.2" });
    } else {
      // The advice names what is missing here: the model, not an OpenAI key.
      expect(await executor.execute(executionRequest())).toMatchObject({
        code: "provider_unavailable",
        message: TRANSPORT_ERROR_MESSAGES.local_ai_model_not_chosen,
      });
    }
    await settings.saveOpenAiSettings({ connection: "openai" });
  });

  it("tells an owner who switched the AI on this computer off to switch it on, not to store a key", async () => {
    const settings = settingsOver(host().invoke);
    await settings.saveOpenAiSettings({
      enabled: false,
      connection: "local",
      localModelId: "llama3.2",
    });
    const executor = await selectAgentExecutor(settings, transportsOver(host().invoke));
    const result = await executor.execute(executionRequest());
    expect(result).toMatchObject({
      code: "provider_unavailable",
      message: expect.stringContaining("「有効にする」"),
    });
    expect(result.ok ? "" : result.message).not.toContain("OpenAI");
    await settings.saveOpenAiSettings({ connection: "openai" });
  });

  it("chooses no provider when the settings row is missing or the key store fails", async () => {
    const failingStore: Invoke = (command, args) =>
      command === "provider_secret_status"
        ? Promise.reject("secret_store_failed: Credential store operation failed")
        : host().invoke(command, args);
    await settingsOver(host().invoke).saveOpenAiSettings({ enabled: true });
    expect(
      await selectAgentExecutor(settingsOver(failingStore), transportsOver(host().invoke)),
    ).toBeInstanceOf(NoProviderExecutor);
    await db.execute("DELETE FROM provider_settings");
    expect(
      await selectAgentExecutor(settingsOver(host().invoke), transportsOver(host().invoke)),
    ).toBeInstanceOf(NoProviderExecutor);
  });

  it("fails when the settings row cannot be read", async () => {
    await db.execute(
      "INSERT OR REPLACE INTO provider_settings (provider_id, model_id, timeout_ms, max_output_tokens, daily_budget_usd, enabled, updated_at) VALUES ('openai', '', 1000, 1, 0, 1, 'x')",
    );
    await expect(
      selectAgentExecutor(settingsOver(host().invoke), transportsOver(host().invoke)),
    ).rejects.toMatchObject({
      name: "ProviderSettingsStorageError",
      message: "Failed to load provider settings",
    });
  });
});
