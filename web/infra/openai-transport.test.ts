import { beforeEach, describe, expect, it } from "vitest";
import {
  OpenAiTransportError,
  TRANSPORT_ERROR_MESSAGES,
  type TransportErrorCode,
} from "../domain/ai";
import { answers, fakeOpenAiPerFile, type FakeAnswer } from "../test-support/fake-openai";
import { hostPerFile, recordingInvoke } from "../test-support/host";
import { createOpenAiTransport } from "./openai-transport";

const fake = fakeOpenAiPerFile();
const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));

const request = {
  model: "gpt-4o-mini",
  messages: [
    { role: "system", content: "You are a test." },
    { role: "user", content: "答えて" },
  ],
  timeoutMs: 1000,
  maxTokens: 64,
};

beforeEach(async () => {
  await host().invoke("provider_secret_set", { provider: "openai", apiKey: "sk-transport-test" });
});

const failureOf = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error("expected the call to fail");
    },
    (error: unknown) => error,
  );

describe("createOpenAiTransport", () => {
  it("sends the request through the host and returns content, model, usage and finish reason", async () => {
    fake().queue(answers.reply({ draft: "本文" }, "gpt-4o-mini-2024"));
    const reply = await createOpenAiTransport(host().invoke).chatCompletions(request);
    expect(reply).toEqual({
      content: '{"draft":"本文"}',
      model: "gpt-4o-mini-2024",
      usage: { promptTokens: 11, completionTokens: 7, totalTokens: 18 },
      finishReason: "stop",
    });
    expect(fake().calls).toHaveLength(1);
    expect(fake().calls[0]).toMatchObject({
      path: "/v1/chat/completions",
      authorization: "Bearer sk-transport-test",
      body: {
        model: "gpt-4o-mini",
        messages: request.messages,
        max_tokens: 64,
        response_format: { type: "json_object" },
      },
    });
  });

  it("asks for free text only when told so, and leaves out absent usage", async () => {
    fake().queue({ kind: "reply", content: "plain", model: "m", usage: null });
    const reply = await createOpenAiTransport(host().invoke).chatCompletions({
      ...request,
      jsonObject: false,
    });
    expect(reply).toEqual({ content: "plain", model: "m", finishReason: "stop" });
    expect(fake().calls[0].body).not.toHaveProperty("response_format");
  });

  it.each<[string, FakeAnswer, TransportErrorCode]>([
    ["400", answers.status(400), "openai_bad_request"],
    ["422", answers.status(422), "openai_bad_request"],
    ["401", answers.status(401), "openai_auth_error"],
    ["403", answers.status(403), "openai_auth_error"],
    ["402", answers.status(402), "openai_billing_error"],
    ["404", answers.status(404), "openai_model_error"],
    ["408", answers.status(408), "openai_timeout"],
    ["504", answers.status(504), "openai_timeout"],
    ["429", answers.rateLimited(), "openai_rate_limited"],
    ["500", answers.serverError(500), "openai_server_error"],
    ["503", answers.serverError(503), "openai_server_error"],
    ["418", answers.status(418), "openai_request_rejected"],
    ["a body that is not JSON", answers.malformedBody(), "openai_invalid_response"],
    ["an empty reply text", answers.reply(""), "openai_empty_content"],
    ["no answer within the time limit", answers.hang(), "openai_timeout"],
    ["a dropped connection", answers.dropConnection(), "openai_network_error"],
  ])("maps a provider answer of %s to its code and message", async (_case, answer, code) => {
    fake().queue(answer);
    const error = await failureOf(createOpenAiTransport(host().invoke).chatCompletions(request));
    expect(error).toBeInstanceOf(OpenAiTransportError);
    expect(error).toMatchObject({ code, message: TRANSPORT_ERROR_MESSAGES[code] });
  });

  it.each<[string, Partial<typeof request>, TransportErrorCode]>([
    ["a blank model (the host's invalid_model_id)", { model: "  " }, "openai_request_failed"],
    ["no messages (the host's messages_required)", { messages: [] }, "openai_request_failed"],
  ])("maps a host refusal of %s", async (_case, change, code) => {
    const error = await failureOf(
      createOpenAiTransport(host().invoke).chatCompletions({ ...request, ...change }),
    );
    expect(error).toMatchObject({ code, message: TRANSPORT_ERROR_MESSAGES[code] });
    expect(fake().calls).toHaveLength(0);
  });

  it("reports a missing key", async () => {
    await host().invoke("provider_secret_delete", { provider: "openai" });
    const error = await failureOf(createOpenAiTransport(host().invoke).chatCompletions(request));
    expect(error).toMatchObject({
      code: "secret_not_configured",
      message: "APIキーが未設定です。",
    });
  });

  it("does not call the host when the signal has already fired", async () => {
    const recorder = recordingInvoke(host().invoke);
    const controller = new AbortController();
    controller.abort();
    const error = await failureOf(
      createOpenAiTransport(recorder.invoke).chatCompletions({
        ...request,
        signal: controller.signal,
      }),
    );
    expect(error).toMatchObject({ code: "cancelled", message: "実行が中止されました。" });
    expect(recorder.commands).toEqual([]);
  });

  it("stops waiting when the signal fires during the call", async () => {
    fake().queue(answers.hang());
    const controller = new AbortController();
    const call = createOpenAiTransport(host().invoke).chatCompletions({
      ...request,
      timeoutMs: 5000,
      signal: controller.signal,
    });
    await expect.poll(() => fake().calls.length).toBe(1);
    controller.abort();
    await expect(call).rejects.toMatchObject({ code: "cancelled" });
  });
});
